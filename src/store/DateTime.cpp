/*
 * Converts between calendar moments and TDateTime, a count of days from 30 December 1899 with the
 * time of day as its fraction, and writes such values in a locale's format. Before the epoch the
 * fraction is added to the size of the number, not to its value, and both directions keep to this.
 * Values out of range give an empty result, which passes from calendarParts through fromTDateTime
 * to an empty text.
 */
#include "store/DateTime.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr qint64 msecsPerDay = 86'400'000;
const QDate epoch(1899, 12, 30);
// Days from the epoch to 1 January 0001 and to 31 December 9999.
constexpr double firstDay = -693'593.0;
constexpr double lastDay = 2'958'466.0;

bool isUnquoted(const QString& format, qsizetype position) {
    // An even number of quotes before the position means it is outside them; a doubled quote adds
    // two and changes nothing.
    return format.left(position).count(QLatin1Char('\'')) % 2 == 0;
}

// Replaces every unquoted run of 'y' that is shorter than four letters by "yyyy".
QString widenYear(QString format) {
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != QLatin1Char('y') || !isUnquoted(format, i))
            continue;
        qsizetype end = i;
        while (end < format.size() && format[end] == QLatin1Char('y'))
            ++end;
        // "d.M.yy" becomes "d.M.yyyy", so that the century is seen.
        if (end - i < 4)
            format.replace(i, end - i, QStringLiteral("yyyy"));
        i += 3;
    }
    return format;
}

// Removes the unquoted time-zone letters 't' with the blanks around them.
QString withoutTimeZone(QString format) {
    // Goes from the end backwards, so a removal does not shift the letters still to be looked at.
    // "HH:mm:ss t" becomes "HH:mm:ss".
    for (qsizetype i = format.size() - 1; i >= 0; --i) {
        if (format[i] != QLatin1Char('t') || !isUnquoted(format, i))
            continue;
        qsizetype start = i;
        while (start > 0 && format[start - 1] == QLatin1Char('t'))
            --start;
        qsizetype end = i + 1;
        while (start > 0 && format[start - 1].isSpace())
            --start;
        format.remove(start, end - start);
        i = start;
    }
    return format.trimmed();
}

} // namespace

TDateTime toTDateTime(const QDateTime& moment) {
    const qint64 days = epoch.daysTo(moment.date());
    const double fraction = moment.time().msecsSinceStartOfDay() / double(msecsPerDay);
    // Six in the morning of the day before the epoch is -1.25, not -0.75: the day is -1 and the
    // quarter goes away from zero.
    return days >= 0 ? days + fraction : days - fraction;
}

std::optional<CalendarParts> calendarParts(TDateTime value) {
    // Checked before the rounding, as llround has no defined result for a NaN or a number too
    // large.
    if (!isCalendarValue(value))
        return std::nullopt;
    // Rounded to the millisecond first; for values before the epoch the fraction still counts forward from
    // the day's midnight.
    const qint64 totalMsecs = std::llround(value * msecsPerDay);
    // Splitting the magnitude undoes the sign rule: -1.25 is 108,000,000 ms in size, which gives
    // one day and 21,600,000 ms, so day -1 at 06:00.
    const qint64 magnitude = std::llabs(totalMsecs);
    const qint64 days = totalMsecs < 0 ? -(magnitude / msecsPerDay) : magnitude / msecsPerDay;
    return CalendarParts{days, int(magnitude % msecsPerDay)};
}

QDate calendarDay(qint64 daysSinceEpoch) {
    return epoch.addDays(daysSinceEpoch);
}

std::optional<QDateTime> fromTDateTime(TDateTime value) {
    const auto parts = calendarParts(value);
    if (!parts)
        return std::nullopt;
    // UTC has no clock changes, so each time of day exists on each date; the value itself carries
    // no zone.
    return QDateTime(calendarDay(parts->days), QTime::fromMSecsSinceStartOfDay(parts->msecsOfDay), Qt::UTC);
}

TDateTime Now() {
    return toTDateTime(QDateTime::currentDateTime());
}

QString DateTimeText(TDateTime value, const QLocale& locale) {
    const auto moment = fromTDateTime(value);
    if (!moment)
        return {};
    QString text = locale.toString(moment->date(), widenYear(locale.dateFormat(QLocale::ShortFormat)));
    const QTime time = moment->time();
    // A value at midnight shows its date alone; milliseconds by themselves do not bring the time
    // in.
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += QLatin1Char(' ') + locale.toString(time, withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
    return text;
}

bool isCalendarValue(TDateTime value) {
    return std::isfinite(value) && value >= firstDay && value <= lastDay;
}
