#include "store/ledger/StillOut.h"
#include "Fixtures.h"
#include "LedgerFolder.h"
#include "WorkFolder.h"
#include "store/files/DueDates.h"
#include "store/files/LoanFile.h"
#include "store/text/Win1251.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

class StillOutTest : public LedgerFolderTest {};

TEST_F(StillOutTest, OutstandingLoansComeOldestFirstWithTheirFilters) {
    write(loanImage("Иван", "1", "A", "Диск", 1, day + 10) + loanImage("Мария", "2", "B", "Книга", 0, day) +
          loanImage("иван", "3", "C", "Пари", 1, day + 5) + loanImage("Иван", "1", "D", "Диск", 1, day, returnedOn) +
          loanImage("Петър", "4", "E", "Диск", 7, day) +
          loanImage("Ана", "5", "F", "Диск", 1, std::numeric_limits<double>::quiet_NaN()));
    const auto titles = [this](const LoanFilter& filter) {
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
TEST_F(StillOutTest, OpenLoansFarApartInALongFileAreInFileOrderOnlyWhenTheirDatesRise) {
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

} // namespace
