#include "store/Ledger.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/Win1251.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

struct AmountCase {
    const char* title;
    std::optional<double> amount;
};

void PrintTo(const AmountCase& value, std::ostream* out) {
    *out << value.title;
}

class AmountInTest : public testing::TestWithParam<AmountCase> {};

TEST_P(AmountInTest, ReadsTheFirstNumber) {
    EXPECT_EQ(amountIn(cp1251(GetParam().title)), GetParam().amount);
}

INSTANTIATE_TEST_SUITE_P(Cases, AmountInTest,
                         testing::Values(AmountCase{"20 лв", 20}, AmountCase{"20,50", 20.5},
                                         AmountCase{"20.50 лв.", 20.5}, AmountCase{"1 200", 1200},
                                         AmountCase{"1 200 000 лева", 1200000}, AmountCase{"за наем 300", 300},
                                         AmountCase{"5 и 7", 5}, AmountCase{"12 34", 12}, AmountCase{"20,", 20},
                                         AmountCase{"сто лева", std::nullopt}, AmountCase{"", std::nullopt}));

constexpr double day = 45358.5;
constexpr double returnedOn = 45400.25;

class LedgerTest : public testing::Test {
protected:
    WorkFolder folder;
    void write(const QByteArray& loans) { folder.write(loanFileName, loans); }
};

TEST_F(LedgerTest, OutstandingLoansComeOldestFirstWithTheirFilters) {
    write(loanImage("Иван", "1", "A", "Диск", 1, day + 10) + loanImage("Мария", "2", "B", "Книга", 0, day) +
          loanImage("иван", "3", "C", "Пари", 1, day + 5) + loanImage("Иван", "1", "D", "Диск", 1, day, returnedOn) +
          loanImage("Петър", "4", "E", "Диск", 7, day) +
          loanImage("Ана", "5", "F", "Диск", 1, std::numeric_limits<double>::quiet_NaN()));
    const auto titles = [](const OutstandingFilter& filter) {
        std::vector<QByteArrayList> titlesOnThread(static_cast<size_t>(partsForTheCores()));
        const auto order = outstanding(filter, day + 30, [&](int thread, const LoanRecordView& record, RecordNumber) {
            titlesOnThread[size_t(thread)] << record.title().toByteArray();
        });
        QByteArrayList found;
        for (const DescribedLoan& loan : order.found)
            found << titlesOnThread[size_t(loan.thread)][loan.index];
        return found;
    };
    EXPECT_EQ(titles({}), (QByteArrayList{"B", "C", "A", "F"}));
    EXPECT_EQ(titles({.lent = true}), (QByteArrayList{"C", "A", "F"}));
    EXPECT_EQ(titles({.lent = false}), QByteArrayList{"B"});
    EXPECT_EQ(titles({.olderThanDays = 22}), (QByteArrayList{"B", "C"}));
    EXPECT_EQ(titles({.person = cp1251("ИВАН")}), (QByteArrayList{"C", "A"}));
    EXPECT_EQ(daysOut(day + 5, day + 30), 25);
    EXPECT_EQ(daysOut(std::numeric_limits<double>::quiet_NaN(), day), std::nullopt);
}

// Loan dates of the open loans, in file order, and whether `outstanding` would keep that order.
struct FileOrderCase {
    const char* name;
    std::vector<double> dates;
    bool inFileOrder;
};

void PrintTo(const FileOrderCase& value, std::ostream* out) {
    *out << value.name;
}

class OutstandingInFileOrderTest : public testing::TestWithParam<FileOrderCase> {
protected:
    WorkFolder folder;
};

TEST_P(OutstandingInFileOrderTest, TellsWhetherTheOpenLoansComeOldestFirst) {
    // A returned loan older than all sits in the middle: it is not listed, so it never breaks the order.
    QByteArray loans;
    for (const double date : GetParam().dates) {
        loans += loanImage("Иван", "1", "A", "Диск", 1, date);
        loans += loanImage("Иван", "1", "B", "Диск", 1, day - 100, returnedOn);
    }
    folder.write(loanFileName, loans);
    const Partial<bool> inOrder = outstandingInFileOrder({}, day + 30);
    EXPECT_EQ(inOrder.found, GetParam().inFileOrder);
    EXPECT_FALSE(inOrder.failure);
}

const double noCalendarDate = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, OutstandingInFileOrderTest,
    testing::Values(FileOrderCase{"none", {}, true}, FileOrderCase{"rising", {day, day + 1, day + 2}, true},
                    FileOrderCase{"equal dates", {day, day, day + 1}, true},
                    FileOrderCase{"one older later", {day, day + 2, day + 1}, false},
                    FileOrderCase{"no calendar date last", {day, day + 1, noCalendarDate}, true},
                    FileOrderCase{"no calendar date before others", {day, noCalendarDate, day + 1}, false}));

// A file long enough to be read on several threads at once, its open loans far apart: whether they come
// oldest first is told across the pieces read apart.
TEST_F(LedgerTest, OpenLoansFarApartInALongFileAreInFileOrderOnlyWhenTheirDatesRise) {
    const RecordNumber count = 2 * fewestRecordsInAPart;
    const auto inFileOrderWhenDated = [&](const std::function<double(RecordNumber)>& dateOf) {
        QByteArray loans;
        for (RecordNumber i = 0; i < count; ++i)
            loans += i % 5000 == 0 ? loanImage("Иван", "1", "A", "Диск", 1, dateOf(i))
                                   : loanImage("Иван", "1", "B", "Диск", 1, day, returnedOn);
        write(loans);
        return outstandingInFileOrder({}, day + 30).found;
    };
    EXPECT_TRUE(inFileOrderWhenDated([](RecordNumber i) { return day + double(i); }));
    EXPECT_FALSE(inFileOrderWhenDated([count](RecordNumber i) { return day + double(count - i); }));
}

TEST_F(LedgerTest, BalancesGroupNamesAndSumTheOpenMoney) {
    write(loanImage("Иван", "1", "20 лв", "Пари", 1, day + 3) + loanImage("иван", "1", "5,50", "Пари", 0, day + 1) +
          loanImage("Иван", "1", "много", "Пари", 1, day + 2) +
          loanImage("Иван", "1", "100", "Пари", 1, day, returnedOn) +
          loanImage("Иван", "1", "Книга", "Книга", 0, day + 4) + loanImage("Мария", "2", "1 200", "Пари", 0, day));
    const Balances balanced = balances().found;
    ASSERT_EQ(balanced.size(), 2u);
    EXPECT_EQ(balanced.name(0), cp1251("Иван"));
    const auto people = [&balanced](size_t person) { return balanced.counts(person); };
    EXPECT_EQ(people(0).openLent, 2);
    EXPECT_EQ(people(0).openBorrowed, 2);
    EXPECT_EQ(people(0).returned, 1);
    EXPECT_EQ(people(0).oldestOpen, day + 1);
    EXPECT_DOUBLE_EQ(people(0).balance, 14.5);
    EXPECT_EQ(people(0).unknownAmounts, 1);
    EXPECT_DOUBLE_EQ(people(1).balance, -1200);
}

TEST_F(LedgerTest, CheckReportsWhatTheProgramReadsSilently) {
    QByteArray loans = loanImage("Иван", "1", "A", "Диск", 1) + loanImage("Иван", "1", "B", "Диск", 7) +
                       loanImage("Иван", "1", "C", "Диск", 1, day, day - 1) +
                       loanImage("Иван", "1", "D", "Диск", 1, std::numeric_limits<double>::infinity());
    loans[3 * loanRecordSize + 418] = char(200);
    write(loans + QByteArray(10, 'x'));
    folder.write("items.txt", "a|b\r\nno bar\r\nlone\nfeed|x\r\n\x1ahidden");
    QStringList found;
    for (const Finding& finding : check())
        found << QStringLiteral("%1 %2").arg(finding.file).arg(finding.where);
    EXPECT_EQ(found, (QStringList{"datastr.kvt 1", "datastr.kvt 2", "datastr.kvt 3", "datastr.kvt 3", "datastr.kvt 4",
                                  "items.txt 4", "items.txt 2", "items.txt 3"}));
    folder.write(loanFileName, loanImage("Иван", "1", "A", "Диск", 1));
    folder.write("items.txt", "a|b\r\n");
    EXPECT_TRUE(check().empty());
}

// A power cut can leave a file's new size on disk before its data: the record then reads as zero bytes.
TEST_F(LedgerTest, CheckReportsRecordsOfZeroBytesAndRecordsWithoutAName) {
    write(loanImage("Иван", "1", "A", "Диск", 1) + QByteArray(loanRecordSize, 0) + loanImage("", "1", "B", "Диск", 0));
    QStringList found;
    for (const Finding& finding : check())
        found << QStringLiteral("%1 %2: %3").arg(finding.file).arg(finding.where).arg(finding.what);
    EXPECT_EQ(found, (QStringList{"datastr.kvt 1: записът е само нулеви байтове: недописан запис",
                                  "datastr.kvt 2: името е празно"}));
}

} // namespace

// A file long enough to be read on several threads at once: each person's loans are counted on every
// thread, and one person is met only at the end.
TEST_F(LedgerTest, BalancesOfALongFileAddUpWhatEachThreadCounted) {
    const RecordNumber count = 2 * fewestRecordsInAPart;
    QByteArray loans;
    for (RecordNumber i = 0; i + 1 < count; ++i) {
        const double date = i == count - 2 ? day - 50 : day;
        loans += i % 2 == 0 ? loanImage(i % 4 == 0 ? "Иван" : "ИВАН", "1", "2,50 лв", "Пари", 1, date)
                            : loanImage("Мария", "2", "1", "Пари", 0, day, i % 3 == 0 ? returnedOn : 0);
    }
    loans += loanImage("Късен", "3", "Книга", "Книга", 1, day);
    write(loans);
    const Balances balanced = balances().found;
    ASSERT_EQ(balanced.size(), 3u);
    EXPECT_EQ(balanced.name(0), cp1251("Иван"));
    EXPECT_EQ(balanced.name(2), cp1251("Късен"));
    const auto people = [&balanced](size_t person) { return balanced.counts(person); };
    EXPECT_EQ(people(0).openLent, count / 2);
    EXPECT_EQ(people(0).oldestOpen, day - 50);
    EXPECT_DOUBLE_EQ(people(0).balance, 2.5 * double(count / 2));
    const int mariasLoans = int(count / 2) - 1;
    const int mariasReturned = (mariasLoans + 1) / 3;
    EXPECT_EQ(people(1).openBorrowed, mariasLoans - mariasReturned);
    EXPECT_EQ(people(1).returned, mariasReturned);
    EXPECT_DOUBLE_EQ(people(1).balance, -double(mariasLoans - mariasReturned));
    EXPECT_EQ(people(2).openLent, 1);
}
