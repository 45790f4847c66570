/*
 * Checks the conversions of a TDateTime, a count of days from 30 December 1899 with the time of
 * day as its fraction: to Bulgarian text, to and from a QDateTime, to a key that sorts by time,
 * and to the digits it is stored as. The text cases come from a table of parameters, while the
 * stored digits are compared with std::to_chars over fixed and seeded random values.
 */
#include "store/text/DateTime.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

namespace {

struct DateCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters and
    // digits.
    const char* name;
    TDateTime value;
    // UTF-8; empty where the value is not finite or falls outside the years 1 to 9999.
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DateCase; otherwise a failure shows the raw bytes of the struct.
void PrintTo(const DateCase& value, std::ostream* out) {
    *out << value.name;
}

class DateTimeTextTest : public testing::TestWithParam<DateCase> {};

TEST_P(DateTimeTextTest, RendersInTheBulgarianFormats) {
    // The locale is given outright so that the result does not follow the machine's settings.
    EXPECT_EQ(DateTimeText(GetParam().value, QLocale(QLocale::Bulgarian, QLocale::Bulgaria)),
              QString::fromUtf8(GetParam().text));
}

const double secondsPerDay = 86400.0;
// Rounding to the millisecond comes before the range is judged: the last value below 2958466
// rounds up to that day, one past 31.12.9999, and gives no text. For -1.25 the day is -1,
// 29.12.1899, and the quarter counts forward to 6:00.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateTimeTextTest,
    testing::Values(DateCase{"WithTime", 45358 + (9 * 3600 + 5 * 60 + 3) / secondsPerDay, "7.03.2024 г. 9:05:03 ч."},
                    DateCase{"Midnight", 45358, "7.03.2024 г."},
                    DateCase{"MillisecondsDoNotCount", 45358 + 0.4 / secondsPerDay, "7.03.2024 г."},
                    DateCase{"RoundedToTheMillisecond", 45358 + 0.9999999 / secondsPerDay, "7.03.2024 г. 0:00:01 ч."},
                    DateCase{"Epoch", 0, "30.12.1899 г."},
                    DateCase{"BeforeTheEpochTheFractionStillCountsForward", -1.25, "29.12.1899 г. 6:00:00 ч."},
                    DateCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), ""},
                    DateCase{"Infinite", std::numeric_limits<double>::infinity(), ""}, DateCase{"Huge", 1e300, ""},
                    DateCase{"HugeNegative", -1e18, ""},
                    DateCase{"FirstDayAtNoon", -693593.5, "1.01.0001 г. 12:00:00 ч."},
                    DateCase{"FirstDayLastSecond", -693593 - 86399.0 / secondsPerDay, "1.01.0001 г. 23:59:59 ч."},
                    DateCase{"DayBeforeTheFirst", std::nextafter(-693594.0, 0.0), ""},
                    DateCase{"LastDayAtNoon", 2958465.5, "31.12.9999 г. 12:00:00 ч."},
                    DateCase{"DayAfterTheLast", 2958466.0, ""},
                    DateCase{"RoundedIntoTheDayAfterTheLast", std::nextafter(2958466.0, 0.0), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DateTime, TDateTimeFromAMoment) {
    const QDateTime moment(QDate(2024, 3, 7), QTime(18, 0));
    // 7 March 2024 is day 45358, and 18 of 24 hours make 0.75.
    EXPECT_DOUBLE_EQ(toTDateTime(moment), 45358.75);
    EXPECT_EQ(fromTDateTime(45358.75)->time(), QTime(18, 0));
    EXPECT_EQ(fromTDateTime(45358.75)->date(), QDate(2024, 3, 7));
}

// Before 30 December 1899 a value's whole days count back while its time of day counts forward: values
// ordered as points in time come in the order of the moments they are read as.
TEST(DateTime, ChronologicalOrderIsTheOrderOfTheMoments) {
    const std::vector<double> values = {-2.75, -2.0, -1.25, -1.5, -1.0, -0.75, -0.25, 0.5, 0.75, 1.0, 1.25};
    for (double earlier : values) {
        for (double later : values) {
            // -1.25 is 6:00 and -1.5 is 12:00 of the same day, so comparing the plain numbers
            // would reverse them. -0.75 and 0.75 are the same moment, and such pairs are not
            // checked.
            if (*fromTDateTime(earlier) < *fromTDateTime(later)) {
                EXPECT_LT(chronological(earlier), chronological(later)) << earlier << " before " << later;
            }
        }
    }
}

// The stored number as the general conversion writes it with 17 significant digits, for dates with times
// of day, halves that round to even, runs of nines that carry into the whole part, and any bit pattern.
TEST(DateTime, StoredNumberIsWrittenAsSeventeenSignificantDigits) {
    std::vector<double> values = {0,
                                  -0.0,
                                  1,
                                  -1,
                                  0.5,
                                  1.5,
                                  2.5,
                                  45358.5,
                                  45358.0000000001,
                                  9.99999999999999999,
                                  99999.999999999999,
                                  1e15 + 0.5,
                                  1e16 - 1,
                                  1e16,
                                  3e300,
                                  5e-324,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity()};
    // A fixed seed lets a failure be repeated.
    std::mt19937_64 random(1899);
    std::uniform_real_distribution<double> dates(1, 2'958'466);
    for (int i = 0; i < 1'000'000; ++i) {
        values.push_back(dates(random));
        // The shift leaves 53 bits, which a double holds exactly, and ldexp only moves the binary
        // point. 2000000000000000.25 has 18 digits and lies halfway between two 17-digit numbers,
        // so it must round to the even digit, ending in .2.
        values.push_back(std::ldexp(double(random() >> 11), -int(random() % 64))); // few binary places: ties
        // Reaches subnormals, infinities and NaNs as well as ordinary numbers.
        values.push_back(std::bit_cast<double>(random()));
    }
    for (const double value : values) {
        // The longest result takes 24 characters: a sign, 17 digits, a point and an exponent such
        // as e-308. Neither buffer is zero-terminated, so the texts are compared by their bounds.
        char expected[32];
        char written[32];
        const auto expectedEnd = std::to_chars(expected, expected + 32, value, std::chars_format::general, 17).ptr;
        ASSERT_EQ(std::string_view(written, writeStoredNumber(value, written)), std::string_view(expected, expectedEnd))
            << "for " << value;
    }
}

TEST(DateTime, FollowsTheSystemLocaleByDefault) {
    EXPECT_EQ(DateTimeText(45358.5), DateTimeText(45358.5, QLocale::system()));
}

} // namespace
