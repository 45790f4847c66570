#include "store/exchange/OutstandingList.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/exchange/Output.h"
#include "store/files/DueDates.h"
#include "store/files/IoError.h"
#include "store/files/LoanFile.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdio>
#include <string>

namespace {

constexpr double day = 45358.5; // 7 March 2024
constexpr double today = day + 30;

struct Listed {
    const char* name;
    QByteArray loans;
    std::string lines;
};

void PrintTo(const Listed& listed, std::ostream* out) {
    *out << listed.name;
}

class OutstandingListTest : public testing::TestWithParam<Listed> {
protected:
    WorkFolder folder;
    std::string listed(const LoanFilter& filter) {
        std::FILE* out = std::tmpfile();
        writeOutstandingList(folder.data(), filter, today, out);
        std::rewind(out);
        std::string written;
        char piece[4096];
        for (size_t read; (read = std::fread(piece, 1, sizeof piece, out)) > 0;)
            written.append(piece, read);
        std::fclose(out);
        return written;
    }
};

// Oldest first whether the file holds them so (written as read) or not (kept and put in order), with the
// days out, the loan, its number and its due day.
TEST_P(OutstandingListTest, WritesALineForEachLoanStillOutOldestFirst) {
    folder.write(loanFileName, GetParam().loans);
    DueDates dates;
    const QByteArray first = GetParam().loans.left(456);
    dates.set(0, LoanRecordView(first.constData()), dayOf(day + 20));
    EXPECT_EQ(listed({.dueDates = &dates}), GetParam().lines);
}

const QByteArray older = loanImage("Мария", "", "Дюн", "Книга", 0, day);
const QByteArray newer = loanImage("Иван", "0888", "Матрицата", "Диск", 1, day + 10);
const QByteArray returned = loanImage("Петър", "1", "A", "Диск", 1, day - 5, day);

INSTANTIATE_TEST_SUITE_P(
    Orders, OutstandingListTest,
    testing::Values(Listed{"AsTheFileHoldsThem", older + returned + newer,
                           "07.03.2024  30 дни  взето от Мария: Дюн [Книга]  #0  срок 27.03.2024, просрочен с 10 дни\n"
                           "17.03.2024  20 дни  дадено на Иван (0888): Матрицата [Диск]  #2\n"},
                    Listed{"PutInOrder", newer + returned + older,
                           "07.03.2024  30 дни  взето от Мария: Дюн [Книга]  #2\n"
                           "17.03.2024  20 дни  дадено на Иван (0888): Матрицата [Диск]  #0  срок 27.03.2024, "
                           "просрочен с 10 дни\n"}),
    [](const testing::TestParamInfo<Listed>& info) { return std::string(info.param.name); });

// A write that fails says so, as the loans are never reported written.
TEST(OutstandingList, AFailedWriteIsRaised) {
    WorkFolder folder;
    folder.write(loanFileName, older);
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    DueDates dates;
    EXPECT_THROW(writeOutstandingList(folder.data(), {.dueDates = &dates}, today, full), EInOutError);
    std::fclose(full);
}

} // namespace
