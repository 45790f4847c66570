#include "store/text/DateTime.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

constexpr qint64 msecsPerDay = 86'400'000;
const QDate epoch(1899, 12, 30);
// Days from the epoch to 1 January 0001, and to 1 January 10000, the first day the calendar cannot show.
constexpr qint64 firstDay = -693'593;
constexpr qint64 dayAfterLast = 2'958'466;

bool isUnquoted(const QString& format, qsizetype position) {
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
        if (end - i < 4)
            format.replace(i, end - i, QStringLiteral("yyyy"));
        i += 3;
    }
    return format;
}

// Removes the unquoted time-zone letters 't' with the blanks around them.
QString withoutTimeZone(QString format) {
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
    return days >= 0 ? days + fraction : days - fraction;
}

std::optional<CalendarParts> calendarParts(TDateTime value) {
    // The first test keeps NaN and huge values from the rounding; the day itself is known only once rounded.
    if (!(value > double(firstDay - 1) && value < double(dayAfterLast)))
        return std::nullopt;
    // Rounded to the millisecond first; for values before the epoch the fraction still counts forward from
    // the day's midnight.
    const qint64 totalMsecs = std::llround(value * msecsPerDay);
    const qint64 magnitude = std::llabs(totalMsecs);
    const qint64 days = totalMsecs < 0 ? -(magnitude / msecsPerDay) : magnitude / msecsPerDay;
    if (days < firstDay || days >= dayAfterLast)
        return std::nullopt;
    return CalendarParts{days, int(magnitude % msecsPerDay)};
}

QDate calendarDay(qint64 daysSinceEpoch) {
    return epoch.addDays(daysSinceEpoch);
}

std::optional<QDateTime> fromTDateTime(TDateTime value) {
    const auto parts = calendarParts(value);
    if (!parts)
        return std::nullopt;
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
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += QLatin1Char(' ') + locale.toString(time, withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
    return text;
}

bool isCalendarValue(TDateTime value) {
    // Most values lie well inside, where no rounding can carry them out.
    return (value >= double(firstDay) && value < double(dayAfterLast - 1)) || calendarParts(value).has_value();
}

char* writeStoredBits(TDateTime value, char* at) {
    *at++ = '0';
    *at++ = 'x';
    const quint64 bits = std::bit_cast<quint64>(value);
    for (int shift = 60; shift >= 0; shift -= 4)
        *at++ = "0123456789abcdef"[(bits >> shift) & 0xf];
    return at;
}

std::optional<TDateTime> readStoredBits(QByteArrayView text) {
    if (text.size() != 18 || !text.startsWith("0x"))
        return std::nullopt;
    quint64 bits = 0;
    const auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), bits, 16);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return std::bit_cast<TDateTime>(bits);
}

// A date with a time of day has up to 17 significant digits, most of them after the point: they are worked
// out exactly from the 52 binary places of its fraction, much faster than the general conversion, which
// stays for every other value but the "no date" of every open loan.
char* writeStoredNumber(TDateTime value, char* at) {
    constexpr int significantDigits = 17;
    constexpr int fractionBits = 52;
    constexpr quint64 fractionMask = (quint64(1) << fractionBits) - 1;
    if (std::bit_cast<quint64>(value) == 0) {
        *at = '0';
        return at + 1;
    }
    if (!(value >= 1 && value < 1e16))
        return std::to_chars(at, at + 32, value, std::chars_format::general, significantDigits).ptr;
    const auto whole = quint64(value);
    // Exact: from 1 on, a double's last binary place is no finer than 2^-52.
    quint64 fraction = quint64((value - double(whole)) * double(fractionMask + 1));
    char digits[significantDigits + 1];
    const int wholeDigits = int(std::to_chars(digits, digits + sizeof digits, whole).ptr - digits);
    int count = wholeDigits;
    for (; count < significantDigits; ++count) {
        fraction *= 10;
        digits[count] = char('0' + (fraction >> fractionBits));
        fraction &= fractionMask;
    }
    // Rounded half to even on the exact rest.
    const quint64 half = quint64(1) << (fractionBits - 1);
    if (fraction > half || (fraction == half && (digits[count - 1] - '0') % 2 == 1)) {
        int place = count - 1;
        for (; place >= 0 && digits[place] == '9'; --place)
            digits[place] = '0';
        if (place < 0) // every digit was 9: the whole part gains a digit, the fraction is gone
            return std::to_chars(at, at + 32, whole + 1).ptr;
        ++digits[place];
    }
    at = std::copy(digits, digits + wholeDigits, at);
    while (count > wholeDigits && digits[count - 1] == '0')
        --count;
    if (count > wholeDigits) {
        *at++ = '.';
        at = std::copy(digits + wholeDigits, digits + count, at);
    }
    return at;
}
