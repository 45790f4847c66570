#include "store/ledger/LoanFileChanges.h"
#include "Fixtures.h"
#include "TableLoans.h"
#include "WorkFolder.h"
#include "store/files/LoanWrites.h"

#include <gtest/gtest.h>

#include <cstdio>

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
