#pragma once

// The sum of money a loan's title names ("20 лв", "1 200,50"), read exactly, for the balances of "Пари" loans.

#include <QByteArrayView>

#include <optional>

// Money in hundredths, exact. A title names at most `mostWholeDigits` digits before its decimal mark, so
// that the sums of any file, of up to 10^12 loans, stay far inside the type.
using Hundredths = __int128;
inline constexpr int mostWholeDigits = 24;

// The sum the first number in a title names, with its sign: "20 лв", "20,50", "20.50", "-5", ",5",
// "1 200", "1.200", "1.000,50". Nothing when it names no sum for sure: no digit, a third decimal ("1,005"),
// a decimal mark and digits right after the number ("1.200.50", "1,5,6"), more than `mostWholeDigits`
// digits before the decimal mark. The rules in full are in the companion command's manual page, korvanta-tool(1).
std::optional<Hundredths> amountIn(QByteArrayView title);
