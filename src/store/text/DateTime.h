#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <bit>
#include <cmath>
#include <optional>

// Days since 30 December 1899, the fraction being the time of day; 0 stands for "no date".
using TDateTime = double;

TDateTime toTDateTime(const QDateTime& moment);
// The wall-clock reading of a value, in Qt::UTC so that no daylight-saving gap moves it; empty for values
// no calendar date can stand for (NaN, infinities, beyond 1 January 0001 to 31 December 9999 once rounded to
// the millisecond).
std::optional<QDateTime> fromTDateTime(TDateTime value);
// The same reading in numbers, for code that renders many dates: whole days from 30 December 1899 and
// the milliseconds of the day.
struct CalendarParts {
    qint64 days;
    int msecsOfDay;
};
std::optional<CalendarParts> calendarParts(TDateTime value);
// The same for a date as a record holds it, where 0 stands for no date.
inline std::optional<CalendarParts> storedDateParts(TDateTime value) {
    return value == 0 ? std::nullopt : calendarParts(value);
}
QDate calendarDay(qint64 daysSinceEpoch);
TDateTime Now();
// False for NaN, the infinities and values that round to a millisecond before 1 January 0001 or after
// 31 December 9999 (-693593.5 is 1 January 0001 at noon: before the epoch the fraction counts forward).
bool isCalendarValue(TDateTime value);
// Whether a date as a record holds it is shown as one: neither no date (0) nor a value no calendar can
// stand for.
inline bool isShownDate(TDateTime value) {
    return value != 0 && isCalendarValue(value);
}

// The value as a point in time, ordered as the moments are: before 30 December 1899 the whole days count
// back while the time of day still counts forward (-1.25 is 29 December at 6:00, before -1.5 at noon).
inline double chronological(TDateTime value) {
    if (!(value < 0))
        return value;
    const double day = std::trunc(value);
    return day + (day - value);
}

// The same value, bit for bit, as a record holds it: NaN too is the date it was.
inline bool sameStoredDate(TDateTime a, TDateTime b) {
    return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}

// The stored number itself, as "%.17g" writes it, at `at`; returns the end. Room for 32 bytes is enough.
char* writeStoredNumber(TDateTime value, char* at);
// "0x7ff8000000000000": the value's bits in 16 hexadecimal digits, and the same read back: how an export
// writes NaN and the infinities, which a damaged file may hold, so that they are read back as they were (NaN's
// sign and payload too), where "nan" would be read as no number.
char* writeStoredBits(TDateTime value, char* at);
std::optional<TDateTime> readStoredBits(QByteArrayView text);

// The locale's short date with a four-digit year and, unless the time of day is exactly midnight to the
// second, a space and its long time without the time zone.
QString DateTimeText(TDateTime value, const QLocale& locale = QLocale());
