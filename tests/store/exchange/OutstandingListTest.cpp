#include "store/exchange/OutstandingList.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/files/DueDates.h"
#include "store/files/IoError.h"
#include "store/files/LoanFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

constexpr double day = 45358.5; // 7 March 2024
constexpr double today = day + 30;

const QByteArray older = loanImage("Мария", "", "Дюн", "Книга", 0, day);
const QByteArray newer = loanImage("Иван", "0888", "Матрицата", "Диск", 1, day + 10);
const QByteArray returned = loanImage("Петър", "1", "A", "Диск", 1, day - 5, day);

// The list of `loans`, the first of them given its own due day on the 20th day, as written to a file.
std::string listOf(const QByteArray& loans) {
    WorkFolder folder;
    folder.write(loanFileName, loans);
    DueDates dates;
    const QByteArray first = loans.left(456);
    dates.set(0, LoanRecordView(first.constData()), dayOf(day + 20));
    std::FILE* out = std::tmpfile();
    writeOutstandingList(folder.data(), {.dueDates = &dates}, today, out);
    std::rewind(out);
    std::string written;
    char piece[4096];
    for (size_t read; (read = std::fread(piece, 1, sizeof piece, out)) > 0;)
        written.append(piece, read);
    std::fclose(out);
    return written;
}

// Loans the file holds oldest first are written as they are read: the days out, the loan, its number and
// its due day.
TEST(OutstandingList, WritesTheLoansStillOutAsTheFileHoldsThem) {
    EXPECT_EQ(listOf(older + returned + newer),
              "07.03.2024  30 дни  взето от Мария: Дюн [Книга]  #0  срок 27.03.2024, просрочен с 10 дни\n"
              "17.03.2024  20 дни  дадено на Иван (0888): Матрицата [Диск]  #2\n");
}

// Loans the file holds in another order are kept and written oldest first.
TEST(OutstandingList, PutsTheOthersInOrder) {
    EXPECT_EQ(listOf(newer + returned + older),
              "07.03.2024  30 дни  взето от Мария: Дюн [Книга]  #2\n"
              "17.03.2024  20 дни  дадено на Иван (0888): Матрицата [Диск]  #0  срок 27.03.2024, просрочен с 10 "
              "дни\n");
}

// A write that fails is raised, as the loans are never reported written.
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
