#include "store/ledger/LoanFileChanges.h"
#include "Fixtures.h"
#include "TableLoans.h"
#include "WorkFolder.h"
#include "store/files/Journal.h"
#include "store/files/LoanWrites.h"
#include "store/files/SystemFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <vector>

namespace {

constexpr double day = firstLoanDay;

} // namespace

// Each look reads only what changed: the records added at the end, or the return dates when the size
// stayed; a file put in place anew, cut short or gone is read whole.
TEST(LoanFileFollowerTest, EachLookReadsWhatChangedSinceTheLastOne) {
    WorkFolder folder;
    std::vector<Loan> loans = manyLoans(5);
    folder.write(loanFileName, fileOf(loans));
    LoanFileFollower follower(folder.data());
    using Kind = LoanFileChange::Kind;
    const auto lookExpecting = [&](Kind kind, const std::vector<Loan>& all) {
        const LoanFileChange change = follower.look();
        EXPECT_EQ(change.kind, kind);
        EXPECT_FALSE(change.failure);
        if (kind == Kind::Whole)
            expectHolds(change.table.found, all);
        return change;
    };
    lookExpecting(Kind::Whole, loans);
    lookExpecting(Kind::None, loans);

    const std::vector<Loan> more = {manyLoans(9)[7], manyLoans(9)[8]};
    appendRecords(folder.data(), fileOf(more));
    const LoanFileChange added = lookExpecting(Kind::Added, loans);
    EXPECT_EQ(added.firstAdded, 5);
    EXPECT_EQ(added.added, fileOf(more));
    lookExpecting(Kind::None, loans);
    loans.insert(loans.end(), more.begin(), more.end());

    ASSERT_EQ(rewriteReturnDate(
                  folder.data(), 6, [](const LoanRecordView&, RecordNumber) { return true; }, day + 30),
              6);
    loans[6].returnDate = day + 30;
    const LoanFileChange returns = lookExpecting(Kind::Returns, loans);
    ASSERT_EQ(returns.returnDates.size(), loans.size());
    for (size_t record = 0; record < loans.size(); ++record)
        EXPECT_TRUE(sameStoredDate(returns.returnDates[record], loans[record].returnDate)) << record;

    // Written over in place with other loans of the same size, as cp puts a copy back.
    std::vector<Loan> same = loans;
    same[2].person = "Друг";
    folder.write(loanFileName, fileOf(same));
    lookExpecting(Kind::Whole, same);

    // Put in place by a rename, as a restored copy is.
    const std::vector<Loan> other = manyLoans(3);
    {
        WorkFolder elsewhere;
        elsewhere.write(loanFileName, fileOf(other));
        ASSERT_EQ(::rename(qPrintable(elsewhere.path() + QStringLiteral("/datastr.kvt")), folder.data().loanFile()), 0);
    }
    lookExpecting(Kind::Whole, other);
    folder.write(loanFileName, fileOf({other[0]}));
    lookExpecting(Kind::Whole, {other[0]});
    folder.remove(loanFileName);
    lookExpecting(Kind::Whole, {});
    lookExpecting(Kind::None, {});
    appendRecords(folder.data(), fileOf(other));
    lookExpecting(Kind::Whole, other);
}

namespace {

// What another program writes between two looks at a file of five loans (the first returned), the loans
// changed as it changes them; and whether the system keeps the count of writes in place.
struct BetweenLooks {
    const char* name;
    std::function<void(const DataFolder&, std::vector<Loan>&)> write;
    LoanFileChange::Kind kind;
    bool systemKeepsCounts = true;
};

void stampAndSave(const DataFolder& folder, std::vector<Loan>& loans) {
    ASSERT_EQ(rewriteReturnDate(
                  folder, 2, [](const LoanRecordView&, RecordNumber) { return true; }, day + 30),
              2);
    loans[2].returnDate = day + 30;
    const Loan saved = manyLoans(9)[7];
    appendRecords(folder, fileOf({saved}));
    loans.push_back(saved);
}

const BetweenLooks betweenLooks[] = {
    {"ASave",
     [](const DataFolder& folder, std::vector<Loan>& loans) {
         const Loan saved = manyLoans(9)[7];
         appendRecords(folder, fileOf({saved}));
         loans.push_back(saved);
     },
     LoanFileChange::Kind::Added},
    {"AReturnThenASave", stampAndSave, LoanFileChange::Kind::Grown},
    {"AnUndoneReturnThenASave",
     [](const DataFolder& folder, std::vector<Loan>& loans) {
         ASSERT_EQ(reopenRecord(folder, 0), Reopening::Reopened);
         loans[0].returnDate = 0;
         const std::vector<Loan> saved = {manyLoans(9)[7], manyLoans(9)[6]};
         appendRecords(folder, fileOf(saved));
         loans.insert(loans.end(), saved.begin(), saved.end());
     },
     LoanFileChange::Kind::Grown},
    // As a merge writes: loans appended and return dates stamped in one journalled write.
    {"LoansAndReturnDatesInOneWrite",
     [](const DataFolder& folder, std::vector<Loan>& loans) {
         const std::vector<Loan> added = {manyLoans(9)[7], manyLoans(9)[6]};
         JournalledWrite write(folder, 2, fileOf(added).first(loanRecordSize));
         write.appendLoans(fileOf(added));
         write.writeReturnDates({{1, day + 40, 0}, {3, day + 41, 0}});
         write.flushLoans();
         write.commit();
         loans[1].returnDate = day + 40;
         loans[3].returnDate = day + 41;
         loans.insert(loans.end(), added.begin(), added.end());
     },
     LoanFileChange::Kind::Grown},
    // Where the file system keeps no count, every grown file is read whole.
    {"AReturnThenASaveWithoutCounts", stampAndSave, LoanFileChange::Kind::Grown, false},
    {"ASaveWithoutCounts",
     [](const DataFolder& folder, std::vector<Loan>& loans) {
         const Loan saved = manyLoans(9)[7];
         appendRecords(folder, fileOf({saved}));
         loans.push_back(saved);
     },
     LoanFileChange::Kind::Grown, false},
};

void PrintTo(const BetweenLooks& between, std::ostream* out) {
    *out << between.name;
}

class LoanFileFollowerBetweenLooksTest : public testing::TestWithParam<BetweenLooks> {
protected:
    void TearDown() override { failNextSystemCall(SystemCall::Attribute, 0, 0); }
};

} // namespace

// A file that grew and was written in place between two looks: the look finds the return dates and the
// records added; one that only grew, only the records added.
TEST_P(LoanFileFollowerBetweenLooksTest, TheLookFindsEveryChange) {
    WorkFolder folder;
    std::vector<Loan> loans = manyLoans(5);
    ASSERT_NE(loans[0].returnDate, 0);
    folder.write(loanFileName, fileOf(loans));
    if (!GetParam().systemKeepsCounts)
        failNextSystemCall(SystemCall::Attribute, ENOTSUP, 1000);
    LoanFileFollower follower(folder.data());
    ASSERT_EQ(follower.look().kind, LoanFileChange::Kind::Whole);
    const size_t before = loans.size();
    GetParam().write(folder.data(), loans);
    ASSERT_EQ(folder.read(loanFileName), fileOf(loans));

    const LoanFileChange change = follower.look();
    EXPECT_FALSE(change.failure);
    ASSERT_EQ(change.kind, GetParam().kind);
    EXPECT_EQ(change.firstAdded, RecordNumber(before));
    EXPECT_EQ(change.added, fileOf(std::vector<Loan>(loans.begin() + qsizetype(before), loans.end())));
    if (change.kind == LoanFileChange::Kind::Grown) {
        ASSERT_EQ(change.returnDates.size(), before);
        for (size_t record = 0; record < before; ++record)
            EXPECT_TRUE(sameStoredDate(change.returnDates[record], loans[record].returnDate)) << record;
    }
    EXPECT_EQ(follower.look().kind, LoanFileChange::Kind::None);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoanFileFollowerBetweenLooksTest, testing::ValuesIn(betweenLooks),
                         [](const auto& info) { return std::string(info.param.name); });

// A look made while a journalled write holds the file (a merge, an import) waits for it, and then finds the
// records it added: the journal it may meet on opening is gone by the time it reads.
TEST(LoanFileFollowerTest, ALookDuringAWriteOfManyLoansFindsThemOnceWritten) {
    WorkFolder folder;
    const std::vector<Loan> loans = manyLoans(5);
    folder.write(loanFileName, fileOf(loans));
    LoanFileFollower follower(folder.data());
    ASSERT_EQ(follower.look().kind, LoanFileChange::Kind::Whole);
    follower.learnHashes(); // as the overview's thread does once the window has the table
    const std::vector<Loan> added = {manyLoans(9)[7], manyLoans(9)[6]};
    std::atomic<bool> waiting{false};
    setWhileWaitingForALock([&] { waiting = true; });
    LoanFileChange change;
    std::optional<std::thread> looking;
    {
        JournalledWrite write(folder.data(), 2, fileOf(added).first(loanRecordSize));
        write.appendLoans(fileOf(added));
        write.flushLoans();
        looking.emplace([&] { change = follower.look(); });
        // Until the look waits for the lock (it gives up after a few seconds).
        while (!waiting)
            std::this_thread::yield();
        write.commit();
    } // the lock let go
    looking->join();
    setWhileWaitingForALock({});
    EXPECT_FALSE(change.failure);
    EXPECT_EQ(change.kind, LoanFileChange::Kind::Added);
    EXPECT_EQ(change.firstAdded, RecordNumber(loans.size()));
    EXPECT_EQ(change.added, fileOf(added));
    EXPECT_EQ(follower.look().kind, LoanFileChange::Kind::None);
}
