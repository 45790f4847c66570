#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/files/LoanFile.h"
#include "store/ledger/Balances.h"
#include "store/ledger/Findings.h"
#include "store/ledger/StillOut.h"
#include "store/text/Win1251.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

struct AmountCase {
    const char* title;
    std::optional<long long> hundredths;
};

void PrintTo(const AmountCase& value, std::ostream* out) {
    *out << value.title;
}

class AmountInTest : public testing::TestWithParam<AmountCase> {};

TEST_P(AmountInTest, ReadsTheFirstNumberExactly) {
    const auto amount = amountIn(cp1251(GetParam().title));
    ASSERT_EQ(amount.has_value(), GetParam().hundredths.has_value());
    if (amount) {
        EXPECT_EQ(static_cast<long long>(*amount), *GetParam().hundredths);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AmountInTest,
    testing::Values(AmountCase{"20 лв", 2000}, AmountCase{"20,50", 2050}, AmountCase{"20.50 лв.", 2050},
                    AmountCase{"20,5", 2050}, AmountCase{"1 200", 120000}, AmountCase{"1 200 000 лева", 120000000},
                    AmountCase{"за наем 300", 30000}, AmountCase{"5 и 7", 500}, AmountCase{"12 34", 1200},
                    AmountCase{"20,", 2000}, AmountCase{"сто лева", std::nullopt}, AmountCase{"", std::nullopt},
                    // a sign before the number, where it opens a word; a hyphen inside a word is none
                    AmountCase{"-5", -500}, AmountCase{"за -5 лв", -500}, AmountCase{"+5", 500}, AmountCase{"Т-5", 500},
                    AmountCase{"5-6", 500},
                    // dots or spaces between groups of three, the same throughout; a comma or a lone dot before
                    // one or two digits is the decimal mark
                    AmountCase{"1.000,50", 100050}, AmountCase{"1.200", 120000}, AmountCase{"1.200.000", 120000000},
                    AmountCase{"1 000,50", 100050}, AmountCase{"1 200.50", 120050}, AmountCase{"1234 567", 123400},
                    AmountCase{"0.500", std::nullopt}, AmountCase{"1 200.000", std::nullopt},
                    // a decimal mark that opens the number
                    AmountCase{".5", 50}, AmountCase{",50 лв", 50}, AmountCase{"-,5", -50}, AmountCase{"бр.5", 500},
                    // a third decimal is refused, never rounded
                    AmountCase{"1,005", std::nullopt}, AmountCase{"0.005 лв", std::nullopt},
                    AmountCase{".125", std::nullopt},
                    // more marks and digits right after the number: which part is the sum is not sure
                    AmountCase{"1.200.50", std::nullopt}, AmountCase{"1,5,6", std::nullopt},
                    AmountCase{"12.05.2024 100 лв", std::nullopt}));

// Beyond 64 bits: up to 24 digits before the decimal mark, leading zeros aside, are summed exactly.
TEST(AmountIn, ReadsUpToTwentyFourWholeDigitsExactly) {
    const auto nines = [](int digits) {
        Hundredths amount = 0;
        for (int i = 0; i < digits; ++i)
            amount = amount * 10 + 9;
        return amount * 100;
    };
    EXPECT_TRUE(amountIn("99999999999999999999999") == nines(23));
    EXPECT_TRUE(amountIn("-999999999999999999999999,99") == -(nines(24) + 99));
    EXPECT_TRUE(amountIn("0000000000000000000000000001,25") == Hundredths(125));
    EXPECT_EQ(amountIn("9999999999999999999999999"), std::nullopt);
    EXPECT_EQ(amountIn(QByteArray(255, '9')), std::nullopt);
}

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
    const auto titles = [this](const OutstandingFilter& filter) {
        FoldCells<QByteArrayList> titlesInCell;
        const auto order =
            outstanding(folder.data(), filter, day + 30, [&](int cell, const LoanRecordView& record, RecordNumber) {
                titlesInCell[cell] << record.title().toByteArray();
            });
        QByteArrayList found;
        for (const DescribedLoan& loan : order.found)
            found << titlesInCell[loan.cell][loan.index];
        return found;
    };
    EXPECT_EQ(titles({}), (QByteArrayList{"B", "C", "A", "F"}));
    EXPECT_EQ(titles({.lent = true}), (QByteArrayList{"C", "A", "F"}));
    EXPECT_EQ(titles({.lent = false}), QByteArrayList{"B"});
    EXPECT_EQ(titles({.olderThanDays = 22}), (QByteArrayList{"B", "C"}));
    EXPECT_EQ(titles({.person = cp1251("ИВАН")}), (QByteArrayList{"C", "A"}));

    // Due days: A's own on the 20th day, D's (returned) long past, the others by a default of 25 days;
    // today, the 30th day, is 6 April 2024.
    DueDates dates;
    const TLoanRecord first = *recordAt(folder.data(), 0);
    dates.set(0, first.view(), dayOf(day + 20));
    const TLoanRecord returned = *recordAt(folder.data(), 3);
    dates.set(3, returned.view(), dayOf(day));
    const QDate today = dayOf(day + 30);
    EXPECT_EQ(titles({.dueBefore = today, .dueDates = &dates}), QByteArrayList{"A"});
    dates.setDefaultDays(25);
    EXPECT_EQ(titles({.dueBefore = today, .dueDates = &dates}), (QByteArrayList{"B", "A"}));
    EXPECT_EQ(titles({.dueBefore = today.addDays(3 + 1), .dueDates = &dates}), (QByteArrayList{"B", "C", "A"}));
    EXPECT_EQ(titles({.lent = true, .dueBefore = today, .dueDates = &dates}), QByteArrayList{"A"});
}

struct DaysOutCase {
    const char* name;
    double loanDate;
    double today;
    std::optional<qint64> days;
};

void PrintTo(const DaysOutCase& value, std::ostream* out) {
    *out << value.name;
}

class DaysOutTest : public testing::TestWithParam<DaysOutCase> {};

// Counted from the day each date is shown on: rounded to the millisecond, and before 30 December 1899 the
// day being the whole part, the fraction counting forward from its midnight.
TEST_P(DaysOutTest, CountsFromTheDayShown) {
    EXPECT_EQ(daysOut(GetParam().loanDate, GetParam().today), GetParam().days);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DaysOutTest,
    testing::Values(DaysOutCase{"Whole", day + 5, day + 30, 25},
                    DaysOutCase{"RoundedToTheNextMidnight", 45358.99999999999, 45359.2, 0},
                    DaysOutCase{"BeforeTheEpoch", -1.25, 0.5, 1}, DaysOutCase{"FirstDayAtNoon", -693593.5, 0, 693593},
                    DaysOutCase{"NoDate", 0, day, std::nullopt},
                    DaysOutCase{"DayAfterTheLast", 2958466.0, day, std::nullopt},
                    DaysOutCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), day, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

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
    const Partial<bool> inOrder = outstandingInFileOrder(folder.data(), {}, day + 30);
    EXPECT_EQ(inOrder.found, GetParam().inFileOrder);
    EXPECT_FALSE(inOrder.failure);
}

const double noCalendarDate = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, OutstandingInFileOrderTest,
    testing::Values(FileOrderCase{"none", {}, true}, FileOrderCase{"rising", {day, day + 1, day + 2}, true},
                    FileOrderCase{"equal dates", {day, day, day + 1}, true},
                    FileOrderCase{"one older later", {day, day + 2, day + 1}, false},
                    FileOrderCase{"6:00 then noon before the epoch", {-1.25, -1.5}, true},
                    FileOrderCase{"noon then 6:00 before the epoch", {-1.5, -1.25}, false},
                    FileOrderCase{"no calendar date last", {day, day + 1, noCalendarDate}, true},
                    FileOrderCase{"no calendar date before others", {day, noCalendarDate, day + 1}, false}));

// A file long enough to be read on several threads at once, its open loans far apart: whether they come
// oldest first is told across the pieces read apart.
TEST_F(LedgerTest, OpenLoansFarApartInALongFileAreInFileOrderOnlyWhenTheirDatesRise) {
    const RecordNumber count = 2 * fewestRecordsOnAThread;
    const auto inFileOrderWhenDated = [&](const std::function<double(RecordNumber)>& dateOf) {
        QByteArray loans;
        for (RecordNumber i = 0; i < count; ++i)
            loans += i % 5000 == 0 ? loanImage("Иван", "1", "A", "Диск", 1, dateOf(i))
                                   : loanImage("Иван", "1", "B", "Диск", 1, day, returnedOn);
        write(loans);
        return outstandingInFileOrder(folder.data(), {}, day + 30).found;
    };
    EXPECT_TRUE(inFileOrderWhenDated([](RecordNumber i) { return day + double(i); }));
    EXPECT_FALSE(inFileOrderWhenDated([count](RecordNumber i) { return day + double(count - i); }));
}

TEST_F(LedgerTest, BalancesGroupNamesAndSumTheOpenMoney) {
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
TEST_F(LedgerTest, BalancesAreExact) {
    write(loanImage("Иван", "1", "0,07", "Пари", 1) + loanImage("Иван", "1", "10000000000000000", "Пари", 1) +
          loanImage("Иван", "1", "10000000000000000", "Пари", 0) + loanImage("Мария", "2", "0,1", "Пари", 1) +
          loanImage("Мария", "2", "0,2", "Пари", 1) + loanImage("Мария", "2", "0,3", "Пари", 0));
    const Balances balanced = balances(folder.data()).found;
    EXPECT_TRUE(balanced.counts(0).balance == Hundredths(7));
    EXPECT_TRUE(balanced.counts(1).balance == Hundredths(0));
}

// Open loans with no date (0) or one no calendar can stand for are counted apart and never taken for the
// oldest; a date far before the epoch is a date like any other.
TEST_F(LedgerTest, TheOldestOpenLoanIsTheOldestDatedOne) {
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

TEST_F(LedgerTest, CheckReportsWhatTheProgramReadsSilently) {
    QByteArray loans = loanImage("Иван", "1", "A", "Диск", 1) + loanImage("Иван", "1", "B", "Диск", 7) +
                       loanImage("Иван", "1", "C", "Диск", 1, day, day - 1) +
                       loanImage("Иван", "1", "D", "Диск", 1, std::numeric_limits<double>::infinity());
    loans[3 * loanRecordSize + 418] = char(200);
    write(loans + QByteArray(10, 'x'));
    folder.write("items.txt", "a|b\r\nno bar\r\nlone\nfeed|x\r\n\x1ahidden");
    QStringList found;
    for (const Finding& finding : check(folder.data()))
        found << QStringLiteral("%1 %2").arg(finding.file).arg(finding.where);
    EXPECT_EQ(found, (QStringList{"datastr.kvt 1", "datastr.kvt 2", "datastr.kvt 3", "datastr.kvt 3", "datastr.kvt 4",
                                  "items.txt 4", "items.txt 2", "items.txt 3"}));
    folder.write(loanFileName, loanImage("Иван", "1", "A", "Диск", 1));
    folder.write("items.txt", "a|b\r\n");
    EXPECT_TRUE(check(folder.data()).empty());
}

// The calendar runs from 1 January 0001 to 31 December 9999, times of day included, as each date is shown:
// rounded to the millisecond.
TEST_F(LedgerTest, CheckFindsDatesOnlyBeyondTheCalendar) {
    const double beforeNextDay = std::nextafter(2958466.0, 0.0);
    write(loanImage("Иван", "1", "A", "Диск", 1, -693593.5) + loanImage("Иван", "1", "B", "Диск", 1, 2958465.5) +
          loanImage("Иван", "1", "C", "Диск", 1, 2958466.0) + loanImage("Иван", "1", "D", "Диск", 1, beforeNextDay) +
          loanImage("Иван", "1", "E", "Диск", 1, std::nextafter(-693594.0, 0.0)) +
          loanImage("Иван", "1", "F", "Диск", 1, day, 2958466.0));
    std::vector<qint64> where;
    for (const Finding& finding : check(folder.data()))
        where.push_back(finding.where);
    EXPECT_EQ(where, (std::vector<qint64>{2, 3, 4, 5}));
}

// Before 30 December 1899 the time of day counts forward from the day: -1.25 is 29 December at 6:00, -1.5 at
// noon. A loan lent at 6:00 and returned at noon of that day was returned after it was lent.
TEST_F(LedgerTest, CheckOrdersALoanAndItsReturnBeforeTheEpochByTheirMoments) {
    write(loanImage("Иван", "1", "A", "Диск", 1, -1.25, -1.5) + loanImage("Иван", "1", "B", "Диск", 1, -1.5, -1.25));
    std::vector<qint64> where;
    for (const Finding& finding : check(folder.data()))
        where.push_back(finding.where);
    EXPECT_EQ(where, std::vector<qint64>{1});
}

// A power cut can leave a file's new size on disk before its data: the record then reads as zero bytes.
TEST_F(LedgerTest, CheckReportsRecordsOfZeroBytesAndRecordsWithoutAName) {
    write(loanImage("Иван", "1", "A", "Диск", 1) + QByteArray(loanRecordSize, 0) + loanImage("", "1", "B", "Диск", 0));
    QStringList found;
    for (const Finding& finding : check(folder.data()))
        found << QStringLiteral("%1 %2: %3").arg(finding.file).arg(finding.where).arg(finding.what);
    EXPECT_EQ(found, (QStringList{"datastr.kvt 1: записът е само нулеви байтове: недописан запис",
                                  "datastr.kvt 2: името е празно"}));
}

// Of each kind the first 10,000 findings in file order are listed, and those past them counted: a file of
// records of zero bytes (as a sparse file of any size reads) gives findings of a size bounded. Here on
// several threads, with another kind of finding on both sides of the bound.
TEST_F(LedgerTest, CheckListsTheFirstFindingsOfAKindAndCountsTheRest) {
    const QByteArray nameless = loanImage("", "1", "B", "Диск", 0);
    QByteArray loans = nameless;
    loans += QByteArray(qsizetype(2 * 40000 + 5) * loanRecordSize, 0);
    loans += nameless;
    write(loans);
    const std::vector<Finding> findings = check(folder.data());
    ASSERT_EQ(findings.size(), 10000u + 2 + 1);
    EXPECT_EQ(findings[0].what, QStringLiteral("името е празно"));
    for (size_t i = 1; i <= 10000; ++i)
        ASSERT_EQ(findings[i].where, qint64(i)) << "the first of the kind in file order";
    EXPECT_EQ(findings[10001].where, 2 * 40000 + 5 + 1) << "another kind is listed beyond";
    EXPECT_EQ(findings[10002].where, -1);
    EXPECT_EQ(findings[10002].what,
              QStringLiteral("още %1 пъти: записът е само нулеви байтове: недописан запис").arg(2 * 40000 + 5 - 10000));
}

} // namespace

// A file long enough to be read on several threads at once: each person's loans are counted on every
// thread, and one person is met only at the end.
TEST_F(LedgerTest, BalancesOfALongFileAddUpWhatEachThreadCounted) {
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
