/*
 * Runs isListed over six hand-made loans, one filter at a time, and compares the numbers let
 * through with those expected. A loan's position in the table is its number throughout: in the
 * expected lists, as the key of its due day and as the argument of isListed. Moving a loan in the
 * table therefore means renumbering all three. Due days are attached to a filter inside the test
 * body, and only when the filter asks about them.
 */
#include "store/ledger/LoanFilter.h"
#include "Fixtures.h"
#include "store/files/DueDates.h"
#include "store/text/TextLower.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr double day = 45358.5; // 7 March 2024
constexpr double today = day + 30;

struct Filtered {
    const char* name;
    LoanFilter filter;
    std::vector<int> listed; // of the loans below, by their numbers
    // Has an effect only in a case whose filter sets dueBefore; false then leaves dueDates as the
    // filter itself has it.
    bool withDueDates = true;
};

void PrintTo(const Filtered& filtered, std::ostream* out) {
    *out << filtered.name;
}

const std::vector<QByteArray> loans = {
    loanImage("Иван", "1", "Дюн", "Диск", 1, day + 10),          // 0
    loanImage("Мария", "2", "Соларис", "Книга", 0, day),         // 1
    loanImage("иван", "3", "20 лв", "Пари", 1, day - 100),       // 2
    loanImage("Петър", "4", "Дюн II", "Диск", 1, day, day + 1),  // 3: returned
    loanImage("Зоя", "5", "Улис", "Диск", 7, day),               // 4: of neither direction
    loanImage("Ана", "6", "Дюн", "Диск", 0, day - 200, day - 1), // 5: returned
};

// Loan 0's own due day is the 20th, past; loan 1's the 40th, to come; loan 3 (returned) had one past. Made
// when first asked for, once the store's own tables are.
const DueDates* dueDates() {
    static const DueDates dates = [] {
        DueDates made;
        made.set(0, LoanRecordView(loans[0].constData()), dayOf(day + 20));
        made.set(1, LoanRecordView(loans[1].constData()), dayOf(day + 40));
        // Due on day 0, well before today, yet the "Overdue" case expects loan 0 alone: a returned
        // loan is not overdue, even with Show::All.
        made.set(3, LoanRecordView(loans[3].constData()), dayOf(day));
        return made;
    }();
    return &dates;
}

class LoanFilterTest : public testing::TestWithParam<Filtered> {};

TEST_P(LoanFilterTest, LetsThroughTheLoansItsRulesAskFor) {
    LoanFilter filter = GetParam().filter;
    if (filter.dueBefore && GetParam().withDueDates)
        filter.dueDates = dueDates();
    std::vector<int> listed;
    for (int number = 0; number < int(loans.size()); ++number)
        if (isListed(filter, today, LoanRecordView(loans[size_t(number)].constData()), number))
            listed.push_back(number);
    EXPECT_EQ(listed, GetParam().listed);
}

// Both day limits are strict. Loans 1 and 3, made exactly 30 days before today, are missing from
// "OlderThan" 30, while loan 2 at 130 days is in it. Loan 1 is due on day 40 and today is day 30,
// so "within 10 days" has to ask for due days before day 41, hence addDays(11).
INSTANTIATE_TEST_SUITE_P(
    Rules, LoanFilterTest,
    testing::Values(
        Filtered{"StillOut", {}, {0, 1, 2}}, Filtered{"Returned", {.show = LoanFilter::Show::Returned}, {3, 5}},
        Filtered{"All", {.show = LoanFilter::Show::All}, {0, 1, 2, 3, 4, 5}},
        Filtered{"Lent", {.show = LoanFilter::Show::All, .lent = true}, {0, 2, 3}},
        Filtered{"Borrowed", {.show = LoanFilter::Show::All, .lent = false}, {1, 5}},
        Filtered{
            "TextInPersonOrTitle", {.show = LoanFilter::Show::All, .loweredText = TextLower(cp1251("ДЮН"))}, {0, 3, 5}},
        Filtered{"TextInPerson", {.loweredText = TextLower(cp1251("иВ"))}, {0, 2}},
        Filtered{"PersonLetterCaseIgnored", {.person = cp1251("ИВАН")}, {0, 2}},
        Filtered{"OlderThan", {.show = LoanFilter::Show::All, .olderThanDays = 30}, {2, 5}},
        Filtered{"Overdue", {.show = LoanFilter::Show::All, .dueBefore = dayOf(today)}, {0}},
        Filtered{"DueWithin10Days", {.show = LoanFilter::Show::All, .dueBefore = dayOf(today).addDays(11)}, {0, 1}},
        Filtered{"DueWithoutDates", {.dueBefore = dayOf(today).addDays(11)}, {}, false}),
    [](const testing::TestParamInfo<Filtered>& info) { return std::string(info.param.name); });

} // namespace
