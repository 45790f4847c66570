#include "store/ledger/Balances.h"
#include "Fixtures.h"
#include "LedgerFolder.h"
#include "WorkFolder.h"
#include "store/text/Win1251.h"

#include <gtest/gtest.h>

namespace {

class BalancesTest : public LedgerFolderTest {};

TEST_F(BalancesTest, BalancesGroupNamesAndSumTheOpenMoney) {
    write(loanImage("Иван", "1", "20 лв", "Пари", 1, day + 3) + loanImage("иван", "1", "5,50", "Пари", 0, day + 1) +
          loanImage("Иван", "1", "много", "Пари", 1, day + 2) +
          loanImage("Иван", "1", "100", "Пари", 1, day, returnedOn) +
          loanImage("Иван", "1", "Книга", "Книга", 0, day + 4) + loanImage("Мария", "2", "1 200", "Пари", 0, day));
    const Balances balanced = balances(folder.data()).found;
    ASSERT_EQ(balanced.size(), 2u);
    EXPECT_EQ(balanced.name(0), cp1251("Иван"));
    const auto people = [&balanced](size_t person) { return balanced.counts(person); };
    EXPECT_EQ(people(0).openLent, 2);
    EXPECT_EQ(people(0).openBorrowed, 2);
    EXPECT_EQ(people(0).returned, 1);
    EXPECT_EQ(people(0).oldestOpen, day + 1);
    EXPECT_TRUE(people(0).balance == Hundredths(1450));
    EXPECT_EQ(people(0).unknownAmounts, 1);
    EXPECT_TRUE(people(1).balance == Hundredths(-120000));
}

// Sums far apart in size add up to the hundredth: in binary floating point 0,07 is lost beside 10^16.
TEST_F(BalancesTest, BalancesAreExact) {
    write(loanImage("Иван", "1", "0,07", "Пари", 1) + loanImage("Иван", "1", "10000000000000000", "Пари", 1) +
          loanImage("Иван", "1", "10000000000000000", "Пари", 0) + loanImage("Мария", "2", "0,1", "Пари", 1) +
          loanImage("Мария", "2", "0,2", "Пари", 1) + loanImage("Мария", "2", "0,3", "Пари", 0));
    const Balances balanced = balances(folder.data()).found;
    EXPECT_TRUE(balanced.counts(0).balance == Hundredths(7));
    EXPECT_TRUE(balanced.counts(1).balance == Hundredths(0));
}

// Open loans with no date (0) or one no calendar can stand for are counted apart and never taken for the
// oldest; a date far before the epoch is a date like any other.
TEST_F(BalancesTest, TheOldestOpenLoanIsTheOldestDatedOne) {
    write(loanImage("Иван", "1", "A", "Диск", 1, 0) + loanImage("Иван", "1", "B", "Диск", 1, day + 3) +
          loanImage("Иван", "1", "C", "Диск", 0, 2958466.0) + loanImage("Иван", "1", "D", "Диск", 1, day + 1) +
          loanImage("Мария", "2", "E", "Диск", 1, 0) + loanImage("Петър", "3", "F", "Диск", 1, -693593.5));
    const Balances balanced = balances(folder.data()).found;
    EXPECT_EQ(balanced.counts(0).oldestOpen, day + 1);
    EXPECT_EQ(balanced.counts(0).undatedOpen, 2);
    EXPECT_EQ(balanced.counts(0).openLent + balanced.counts(0).openBorrowed, 4);
    EXPECT_EQ(balanced.counts(1).oldestOpen, std::nullopt);
    EXPECT_EQ(balanced.counts(1).undatedOpen, 1);
    EXPECT_EQ(balanced.counts(2).oldestOpen, -693593.5);
    EXPECT_EQ(balanced.counts(2).undatedOpen, 0);
}

// A file long enough to be read on several threads at once: each person's loans are counted on every
// thread, and one person is met only at the end.
TEST_F(BalancesTest, BalancesOfALongFileAddUpWhatEachThreadCounted) {
    const RecordNumber count = 2 * fewestRecordsOnAThread;
    QByteArray loans;
    for (RecordNumber i = 0; i + 1 < count; ++i) {
        const double date = i == count - 2 ? day - 50 : day;
        loans += i % 2 == 0 ? loanImage(i % 4 == 0 ? "Иван" : "ИВАН", "1", "2,50 лв", "Пари", 1, date)
                            : loanImage("Мария", "2", "1", "Пари", 0, day, i % 3 == 0 ? returnedOn : 0);
    }
    loans += loanImage("Късен", "3", "Книга", "Книга", 1, day);
    write(loans);
    const Balances balanced = balances(folder.data()).found;
    ASSERT_EQ(balanced.size(), 3u);
    EXPECT_EQ(balanced.name(0), cp1251("Иван"));
    EXPECT_EQ(balanced.name(2), cp1251("Късен"));
    const auto people = [&balanced](size_t person) { return balanced.counts(person); };
    EXPECT_EQ(people(0).openLent, count / 2);
    EXPECT_EQ(people(0).oldestOpen, day - 50);
    EXPECT_TRUE(people(0).balance == Hundredths(250) * (count / 2));
    const int mariasLoans = int(count / 2) - 1;
    const int mariasReturned = (mariasLoans + 1) / 3;
    EXPECT_EQ(people(1).openBorrowed, mariasLoans - mariasReturned);
    EXPECT_EQ(people(1).returned, mariasReturned);
    EXPECT_TRUE(people(1).balance == Hundredths(-100) * (mariasLoans - mariasReturned));
    EXPECT_EQ(people(2).openLent, 1);
}

} // namespace
