/*
 * Compares loan descriptions byte for byte with expected lines, over a table of loan images and
 * the parts chosen for each. Every case is described twice, by describeLoan into an Output and by
 * loanDescription as a returned text, and both must give the same line.
 */
#include "store/exchange/LoanLine.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Described {
    const char* name;
    QByteArray image;
    // Parts a case leaves unnamed keep their defaults: no number, the day shown, no phone, no
    // return, control bytes escaped. Record 0 is a number too and gives "#0".
    LoanLine parts;
    std::string line;
};

void PrintTo(const Described& described, std::ostream* out) {
    *out << described.name;
}

class LoanLineTest : public testing::TestWithParam<Described> {};

TEST_P(LoanLineTest, DescribesTheLoanByteForByte) {
    const Described& described = GetParam();
    Output line(nullptr, Output::Writing::WhenAsked);
    describeLoan(line, LoanRecordView(described.image.constData()), described.parts);
    EXPECT_EQ(line.written().toByteArray().toStdString(), described.line);
    EXPECT_EQ(loanDescription(LoanRecordView(described.image.constData()), described.parts).toStdString(),
              described.line);
}

// Day 45358.5 reads as 07.03.2024, its fraction not shown; without a return date the loan is open.
const QByteArray lent = loanImage("Иван", "0888 123", "Матрицата", "Диск", 1, 45358.5);
// The empty phone leaves no brackets behind, even when the phone is asked for.
const QByteArray returned = loanImage("Мария", "", "Дюн", "Книга", 0, 45000.5, 45400.25);
// Direction 2 reads like 0, and date 0 as a dash. Escaping doubles the backslash in the name, so
// it can't pass for the start of an escaped byte such as \x0a.
const QByteArray steering = loanImage("Зоя\\\x1b[31m", "0\n1", "A\r\nB", "\x01", 2, 0);

INSTANTIATE_TEST_SUITE_P(
    Parts, LoanLineTest,
    testing::Values(
        Described{"AsToBeChanged", lent, {.record = 12}, "#12 07.03.2024 дадено на Иван: Матрицата [Диск]"},
        Described{"WithThePhone", lent, {.day = false, .phone = true}, "дадено на Иван (0888 123): Матрицата [Диск]"},
        Described{"NoPhoneToShow", returned, {.phone = true}, "15.03.2023 взето от Мария: Дюн [Книга]"},
        Described{"ReturnedWhenReturned",
                  returned,
                  {.returned = LoanLine::Returned::WhenReturned},
                  "15.03.2023 взето от Мария: Дюн [Книга], върнат 18.04.2024"},
        Described{"OpenWhenReturned",
                  lent,
                  {.returned = LoanLine::Returned::WhenReturned},
                  "07.03.2024 дадено на Иван: Матрицата [Диск]"},
        Described{"OpenAlways",
                  lent,
                  {.record = 0, .returned = LoanLine::Returned::Always},
                  "#0 07.03.2024 дадено на Иван: Матрицата [Диск], върнат —"},
        Described{"ControlBytesEscaped",
                  steering,
                  {.phone = true},
                  "— взето от Зоя\\\\\\x1b[31m (0\\x0a1): A\\x0d\\x0aB [\\x01]"},
        Described{"ControlBytesAsTheyAre",
                  steering,
                  {.phone = true, .texts = LoanLine::Texts::Plain},
                  "— взето от Зоя\\\x1b[31m (0\n1): A\r\nB [\x01]"}),
    [](const testing::TestParamInfo<Described>& info) { return std::string(info.param.name); });

} // namespace
