/*
 * Checks the store's helpers for text, numbering, dates and error messages, in places against an
 * independent reference: Qt's case mapping and windows-1251 decoder, and std::to_chars. Store
 * texts are windows-1251 bytes, so Cyrillic literals go through cp1251 first, while texts for
 * display are compared as Unicode. Dates are numbers that count days from 30 December 1899, with
 * the time of day as the fraction. The table-driven tests pair a case struct with a PrintTo, a
 * fixture and a list of cases.
 */
#include "Fixtures.h"
#include "store/files/IoError.h"
#include "store/text/DateTime.h"
#include "store/text/TextLower.h"
#include "store/text/TextNumbers.h"
#include "store/text/Win1251.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

namespace {

TEST(TextLower, LowersEveryCapitalOfTheCodePage) {
    const QByteArray capitals = cp1251("ABCXYZАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЁЂЃЄЅІЇЈЉЊЋЌЎЏҐ");
    const QByteArray smalls = cp1251("abcxyzабвгдежзийклмнопрстуфхцчшщъыьэюяёђѓєѕіїјљњћќўџґ");
    EXPECT_EQ(TextLower(capitals), smalls);
    EXPECT_EQ(TextLower(smalls), smalls);
}

TEST(TextLower, LeavesEveryOtherByteAlone) {
    for (int byte = 0; byte < 256; ++byte) {
        const QByteArray one(1, char(byte));
        const QString character = fromWin1251(one);
        // Qt's Unicode mapping decides which bytes have a small form; those it would change are
        // left to the test above.
        if (character.toLower() == character) {
            EXPECT_EQ(TextLower(one), one) << "byte " << byte;
        }
    }
    // Only B changes: the bar, the space, the digits and 0x98, a byte to which windows-1251
    // assigns no character, pass through.
    EXPECT_EQ(TextLower("a|B 1\x98"), QByteArray("a|b 1\x98"));
}

TEST(TextLower, CaselessComparisons) {
    EXPECT_TRUE(equalsIgnoringCase(cp1251("ИВАН"), cp1251("иван")));
    EXPECT_FALSE(equalsIgnoringCase(cp1251("Иван"), cp1251("Ивана")));
    // The sought text is handed over already lowered. An empty one counts as not contained, unlike
    // in an ordinary substring search.
    EXPECT_TRUE(containsIgnoringCase(cp1251("Автомат"), TextLower(cp1251("МАТ"))));
    EXPECT_FALSE(containsIgnoringCase(cp1251("Автомат"), QByteArray()));
}

// Many texts make the table grow several times; each keeps its number, and a text never added is not found,
// nor one that differs from an added one in its last byte or its length.
TEST(TextNumbers, FindsEveryTextAddedAcrossGrowth) {
    TextNumbers numbers;
    constexpr quint32 count = 20000;
    // The texts are the multiples of 7 from "0" to "139993". Each argument is a temporary that
    // dies with its statement, so the table must keep its own copy of the bytes for the later find
    // and text calls to work. The empty text added after them takes a number too, 20000.
    for (quint32 i = 0; i < count; ++i)
        EXPECT_EQ(numbers.add(QByteArray::number(i * 7)), i);
    EXPECT_EQ(numbers.add(QByteArrayView()), count);
    for (quint32 i = 0; i < count; ++i) {
        EXPECT_EQ(numbers.find(QByteArray::number(i * 7)), std::optional(i));
        EXPECT_EQ(numbers.text(i), QByteArray::number(i * 7));
    }
    EXPECT_EQ(numbers.find(QByteArrayView()), std::optional(count));
    // "8" is no multiple of 7, "70 " is the added "70" with one byte more, and "7000000" is a
    // multiple beyond the last one added.
    EXPECT_FALSE(numbers.find("8"));
    EXPECT_FALSE(numbers.find("70 "));
    EXPECT_FALSE(numbers.find("7000000"));
}

// Texts added together keep the order they come in; one met again, in the same batch or a later one, keeps
// its first number; a reserved table grows again when more come than reserved.
TEST(TextNumbers, AddsNewTextsOfABatchInOrder) {
    TextNumbers numbers;
    numbers.reserve(3, 10);
    const std::vector<QByteArray> texts = {"b", "a", "b", "c", "a", "d", "e", "f", "g"};
    // The batches overlap: b a b c a gives b, a, c the numbers 0, 1, 2; then in c a d e f g the
    // first two keep theirs and d continues at 3.
    numbers.addNew(std::vector<QByteArrayView>(texts.begin(), texts.begin() + 5));
    numbers.addNew(std::vector<QByteArrayView>(texts.begin() + 3, texts.end()));
    ASSERT_EQ(numbers.size(), 7u);
    for (const auto& [text, number] : std::vector<std::pair<QByteArray, quint32>>{
             {"b", 0}, {"a", 1}, {"c", 2}, {"d", 3}, {"e", 4}, {"f", 5}, {"g", 6}})
        EXPECT_EQ(numbers.find(text), std::optional(number)) << text.constData();
}

// Without its table of hashes a table still finds each text by its number, and the next text added makes the
// table again.
TEST(TextNumbers, KeepsItsNumbersWhenKeptAsTextsOnly) {
    TextNumbers numbers;
    for (const char* text : {"b", "a", "", "c"})
        numbers.add(text);
    numbers.keepTextsOnly();
    for (const auto& [text, number] :
         std::vector<std::pair<QByteArray, quint32>>{{"b", 0}, {"a", 1}, {"", 2}, {"c", 3}}) {
        EXPECT_EQ(numbers.find(text), std::optional(number)) << text.constData();
        EXPECT_EQ(numbers.text(number), text);
    }
    EXPECT_FALSE(numbers.find("d"));
    // Dropping the hashes must not restart the numbering: four texts are kept, so d becomes 4, and
    // the table made again must find the older texts too.
    EXPECT_EQ(numbers.add("d"), 4u);
    EXPECT_EQ(numbers.find("d"), std::optional(4u));
    EXPECT_EQ(numbers.find("a"), std::optional(1u));
}

TEST(Win1251, DecodesEveryByteAsTheCodePageDoes) {
    QByteArray everyByte;
    for (int byte = 255; byte >= 0; --byte)
        everyByte += static_cast<char>(byte);
    EXPECT_EQ(fromWin1251(everyByte), QStringDecoder("windows-1251").decode(everyByte));
    EXPECT_EQ(fromWin1251(QByteArrayView()), QString());
}

TEST(Win1251, RoundTripAndCharactersWithoutAForm) {
    EXPECT_EQ(fromWin1251(cp1251("Книга|Пари")), QString::fromUtf8("Книга|Пари"));
    EXPECT_TRUE(isWin1251Encodable(QString::fromUtf8("Ёж № €")));
    EXPECT_FALSE(isWin1251Encodable(QString::fromUtf8("ѝ")));
    EXPECT_FALSE(isWin1251Encodable(QString::fromUtf8("日")));
}

struct DateCase {
    const char* name;
    TDateTime value;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failure would show the parameter's raw bytes.
void PrintTo(const DateCase& value, std::ostream* out) {
    *out << value.name;
}

class DateTimeTextTest : public testing::TestWithParam<DateCase> {};

TEST_P(DateTimeTextTest, RendersInTheBulgarianFormats) {
    EXPECT_EQ(DateTimeText(GetParam().value, QLocale(QLocale::Bulgarian, QLocale::Bulgaria)),
              QString::fromUtf8(GetParam().text));
}

const double secondsPerDay = 86400.0;
// The time is left out when its hours, minutes and seconds are zero after rounding to the
// millisecond: 0.4 s shows the date alone, 0.9999999 s becomes 0:00:01. For -1.25 the whole part
// steps back to 29 December and the fraction adds 6 hours. Rounding can also carry a value out of
// the calendar: the double just below 2958466 rounds up to that day, past 31 December 9999, and
// gives an empty text.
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

// 7 March 2024 is day 45358, and 18:00 is 18 / 24 = 0.75 of a day.
TEST(DateTime, TDateTimeFromAMoment) {
    const QDateTime moment(QDate(2024, 3, 7), QTime(18, 0));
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
            // Pairs are tried both ways round, and equal moments are skipped: -0.75 and 0.75 both
            // read as 18:00 on 30 December 1899. The telling pair is -1.25 and -1.5, 6:00 and noon
            // of one day, where plain numeric order would be backwards.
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
    std::mt19937_64 random(1899);
    std::uniform_real_distribution<double> dates(1, 2'958'466);
    for (int i = 0; i < 1'000'000; ++i) {
        values.push_back(dates(random));
        values.push_back(std::ldexp(double(random() >> 11), -int(random() % 64))); // few binary places: ties
        values.push_back(std::bit_cast<double>(random()));
    }
    for (const double value : values) {
        // The longest text is a sign, 17 digits, a point and an exponent such as e-308: 24
        // characters, so 32 are enough. to_chars writes no terminating zero, so the views are
        // bounded by its end pointer.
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

struct ErrnoCase {
    int error;
    // Tells apart two causes of ENOENT: the file is missing, or the folder it should be in is.
    bool folderGone;
    const char* text;
};

void PrintTo(const ErrnoCase& value, std::ostream* out) {
    *out << "errno " << value.error;
}

class IoErrorTextTest : public testing::TestWithParam<ErrnoCase> {};

TEST_P(IoErrorTextTest, MapsTheSystemError) {
    EXPECT_EQ(EInOutError::fromErrno(GetParam().error, GetParam().folderGone).text(), QString(GetParam().text));
}

// Several errors share one text: a file that hits its size limit (EFBIG) reads as a full disk, as
// ENOSPC does. EIO has no text of its own and falls back to its number, 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, IoErrorTextTest,
    testing::Values(ErrnoCase{ENOENT, false, "File not found"}, ErrnoCase{ENOENT, true, "Invalid filename"},
                    ErrnoCase{ENOTDIR, false, "Invalid filename"}, ErrnoCase{EACCES, false, "File access denied"},
                    ErrnoCase{EROFS, false, "File access denied"}, ErrnoCase{ENOSPC, false, "Disk full"},
                    ErrnoCase{EFBIG, false, "Disk full"}, ErrnoCase{EMFILE, false, "Too many open files"},
                    ErrnoCase{ENFILE, false, "Too many open files"}, ErrnoCase{EIO, false, "I/O error 5"}));

// The cases follow character codes: e and 5 sort after the full stop and get one, while ! sorts
// before it and stays as it is, as does a text already ending in a full stop. An empty text stays
// empty.
TEST(IoError, ErrorBoxTextAddsAFullStopAfterTextThatSortsLater) {
    EXPECT_EQ(errorBoxText("Read beyond end of file"), QString("Read beyond end of file."));
    EXPECT_EQ(errorBoxText("I/O error 5"), QString("I/O error 5."));
    EXPECT_EQ(errorBoxText("Done."), QString("Done."));
    EXPECT_EQ(errorBoxText("Why!"), QString("Why!"));
    EXPECT_EQ(errorBoxText(""), QString(""));
}

} // namespace
