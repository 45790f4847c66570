#include "store/ledger/LoanTable.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/files/Journal.h"
#include "store/files/LoanWrites.h"
#include "store/files/SystemFile.h"
#include "store/ledger/LoanFileChanges.h"

#include <gtest/gtest.h>

#include <QHash>

#include <cerrno>
#include <cstdio>
#include <functional>

#include <string>
#include <vector>

namespace {

constexpr double day = 45000.5;

struct Loan {
    std::string person, phone, title, kind;
    int lentByte;
    double loanDate, returnDate;
};

// Enough loans for every reading thread, their texts met again in an order of their own for each text.
std::vector<Loan> manyLoans(int count) {
    static const char* const kinds[] = {"Книга", "Диск", "Пари"};
    std::vector<Loan> loans;
    for (int i = 0; i < count; ++i)
        loans.push_back({"Човек " + std::to_string(i * 7919 % 5000), "08" + std::to_string(i % 3000),
                         "Заглавие " + std::to_string(i * 31 % 20000), kinds[i % 3],
                         i % 97 == 0  ? 5
                         : i % 3 == 2 ? 0
                                      : 1,
                         day + i % 400, i % 4 == 0 ? day + 500 : 0});
    return loans;
}

QByteArray fileOf(const std::vector<Loan>& loans) {
    QByteArray file;
    for (const Loan& loan : loans)
        file += loanImage(loan.person.c_str(), loan.phone.c_str(), loan.title.c_str(), loan.kind.c_str(), loan.lentByte,
                          loan.loanDate, loan.returnDate);
    return file;
}

// Each loan's text numbered in the order the texts are first met.
std::vector<quint32> firstMetNumbers(const std::vector<Loan>& loans, std::string Loan::*text) {
    QHash<QByteArray, quint32> numbers;
    std::vector<quint32> numbered;
    for (const Loan& loan : loans) {
        const QByteArray bytes = cp1251((loan.*text).c_str());
        numbered.push_back(numbers.contains(bytes) ? numbers[bytes] : numbers[bytes] = quint32(numbers.size()));
    }
    return numbered;
}

} // namespace

// The texts are numbered on several threads at once, each text in file order.
TEST(LoanTableTest, EveryRowHoldsItsLoanWithTextsNumberedInTheOrderFirstMet) {
    WorkFolder folder;
    const std::vector<Loan> loans = manyLoans(200000);
    folder.write(loanFileName, fileOf(loans));
    const Partial<LoanTable> read = LoanTable::read(folder.data());
    ASSERT_FALSE(read.failure);
    const LoanTable& table = read.found;
    ASSERT_EQ(table.size(), RecordNumber(loans.size()));
    const struct {
        LoanTable::Text text;
        std::string Loan::*field;
    } texts[] = {{LoanTable::Text::Person, &Loan::person},
                 {LoanTable::Text::Phone, &Loan::phone},
                 {LoanTable::Text::Title, &Loan::title},
                 {LoanTable::Text::Kind, &Loan::kind}};
    for (const auto& [text, field] : texts) {
        const std::vector<quint32> numbers = firstMetNumbers(loans, field);
        for (RecordNumber record = 0; record < table.size(); ++record) {
            ASSERT_EQ(table.textNumber(record, text), numbers[size_t(record)]) << record;
            ASSERT_EQ(table.text(record, text), cp1251((loans[size_t(record)].*field).c_str())) << record;
        }
    }
    for (RecordNumber record = 0; record < table.size(); ++record) {
        const Loan& loan = loans[size_t(record)];
        ASSERT_EQ(table.lentByte(record), loan.lentByte) << record;
        ASSERT_EQ(table.row(record).loanDate, loan.loanDate) << record;
        ASSERT_TRUE(sameStoredDate(table.returnDate(record), loan.returnDate)) << record;
        ASSERT_EQ(table.isOpen(record), loan.returnDate == 0 && loan.lentByte <= 1) << record;
    }
}

TEST(LoanTableTest, AFileCutWithinARecordKeepsTheWholeRecordsWithTheFailure) {
    WorkFolder folder;
    const std::vector<Loan> loans = manyLoans(3);
    folder.write(loanFileName, fileOf(loans) + QByteArray(100, 'x'));
    const Partial<LoanTable> read = LoanTable::read(folder.data());
    ASSERT_TRUE(read.failure);
    ASSERT_EQ(read.found.size(), 3);
    EXPECT_EQ(read.found.text(2, LoanTable::Text::Title), cp1251(loans[2].title.c_str()));
}

namespace {

// Whether `table` holds `loans` row by row, as a reading of their file would.
void expectHolds(const LoanTable& table, const std::vector<Loan>& loans) {
    ASSERT_EQ(table.size(), RecordNumber(loans.size()));
    for (RecordNumber record = 0; record < table.size(); ++record) {
        const Loan& loan = loans[size_t(record)];
        const LoanTable::Loan held = table.loanAt(record);
        ASSERT_EQ(held.texts[size_t(LoanTable::Text::Person)], cp1251(loan.person.c_str())) << record;
        ASSERT_EQ(held.texts[size_t(LoanTable::Text::Phone)], cp1251(loan.phone.c_str())) << record;
        ASSERT_EQ(held.texts[size_t(LoanTable::Text::Title)], cp1251(loan.title.c_str())) << record;
        ASSERT_EQ(held.texts[size_t(LoanTable::Text::Kind)], cp1251(loan.kind.c_str())) << record;
        ASSERT_EQ(held.lentByte, loan.lentByte) << record;
        ASSERT_EQ(held.loanDate, loan.loanDate) << record;
        ASSERT_TRUE(sameStoredDate(table.returnDate(record), loan.returnDate)) << record;
        ASSERT_EQ(table.isOpen(record), loan.returnDate == 0 && loan.lentByte <= 1) << record;
        ASSERT_TRUE(held.isHeldBy(LoanRecordView(fileOf({loan}).constData()))) << record;
    }
}

} // namespace

// The records a file grows by, added to the table read before, and return dates set, given and taken back
// across the rows' groups of 64: the table then holds what a reading of the file as it is now holds.
TEST(LoanTableTest, RecordsAddedAndReturnDatesChangedAreHeldAsAReadingOfTheFileHoldsThem) {
    WorkFolder folder;
    std::vector<Loan> loans = manyLoans(1000);
    folder.write(loanFileName, fileOf(std::vector<Loan>(loans.begin(), loans.begin() + 130)));
    Partial<LoanTable> read = LoanTable::read(folder.data());
    ASSERT_FALSE(read.failure);
    LoanTable& table = read.found;
    // One at a time, then blocks of many, texts new and met before, kinds new ("Кола") and known.
    loans[500].kind = "Кола";
    for (size_t first = 130; first < loans.size(); first += first < 200 ? 1 : 97) {
        const size_t end = std::min(loans.size(), first + (first < 200 ? 1 : 97));
        const QByteArray added =
            fileOf(std::vector<Loan>(loans.begin() + qsizetype(first), loans.begin() + qsizetype(end)));
        table.append({added.constData(), qsizetype(end - first), RecordNumber(first)});
    }
    expectHolds(table, loans);
    const struct {
        size_t record;
        double returnDate;
    } changes[] = {{0, 0},         {1, day + 9}, {4, day + 7}, {63, day + 1}, {64, day + 2}, {128, 0},
                   {999, day + 3}, {998, -0.0},  {700, 0},     {1, 0},        {4, day + 8}};
    for (const auto& change : changes) {
        const bool differs = !sameStoredDate(loans[change.record].returnDate, change.returnDate);
        loans[change.record].returnDate = change.returnDate;
        EXPECT_EQ(table.setReturnDate(RecordNumber(change.record), change.returnDate), differs) << change.record;
    }
    expectHolds(table, loans);
    folder.write(loanFileName, fileOf(loans));
    expectHolds(LoanTable::read(folder.data()).found, loans);
}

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
