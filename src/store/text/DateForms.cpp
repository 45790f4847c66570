/*
 * Turns a date text into up to two moments, one with the day before the month and one with the
 * month first, and picks between them. readDateForms walks the trimmed text once from left to
 * right with a Cursor, lets timeOfDay read what follows the date, and has moment build each
 * reading. Only a text consumed to its end counts as read. DayMonthOrder keeps the order that an
 * unambiguous date told, so learn or settle must come before chosen for a date with two different
 * readings to get an answer.
 */
#include "store/text/DateForms.h"

#include <array>
#include <cmath>

namespace {

// Reads a text a mark or a run of digits at a time, by hand: a million rows would spend seconds in a
// regular expression.
class Cursor {
public:
    explicit Cursor(QByteArrayView text) : m_text(text) {}

    // Digits taken stay consumed even when there are too few, so a caller gives up on failure
    // instead of trying another form. Digits beyond `most` are left for the next step to reject.
    // With at most 9 digits the value fits in an int.
    std::optional<int> digits(int least, int most, int* count = nullptr) {
        int value = 0;
        int taken = 0;
        while (m_at < m_text.size() && taken < most && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            value = value * 10 + (m_text[m_at++] - '0');
            ++taken;
        }
        if (count)
            *count = taken;
        return taken >= least ? std::optional(value) : std::nullopt;
    }
    // Moves only on a match, so alternatives can be tried one after another from the same place.
    bool mark(QByteArrayView wanted) {
        if (!m_text.sliced(m_at).startsWith(wanted))
            return false;
        m_at += wanted.size();
        return true;
    }
    // The length is checked first because sliced must not reach past the end of the text.
    bool markIgnoringCase(QByteArrayView wanted) {
        if (m_text.size() - m_at < wanted.size() ||
            m_text.sliced(m_at, wanted.size()).compare(wanted, Qt::CaseInsensitive) != 0)
            return false;
        m_at += wanted.size();
        return true;
    }
    int spaces() {
        int count = 0;
        while (mark(" "))
            ++count;
        return count;
    }
    bool atEnd() const { return m_at == m_text.size(); }
    char next() const { return atEnd() ? '\0' : m_text[m_at]; }

private:
    QByteArrayView m_text;
    qsizetype m_at = 0;
};

// A year of four digits: one of two (24) could be of any century.
std::optional<int> year(Cursor& at) {
    return at.digits(4, 4);
}

// `valid` is false for a time that is written in a known form but that no clock shows, such as
// 24:00; a text in no known form gives no TimeOfDay at all.
struct TimeOfDay {
    int msecs = 0;
    bool valid = true;
};

// "9:05", "09:05:07", "9:05:07.250", each perhaps with AM or PM (a.m., p.m.) or the Bulgarian "ч.".
std::optional<TimeOfDay> timeOfDay(Cursor& at) {
    const auto hour = at.digits(1, 2);
    const auto minute = hour && at.mark(":") ? at.digits(2, 2) : std::nullopt;
    if (!minute)
        return std::nullopt;
    int second = 0;
    int msecs = 0;
    if (at.mark(":")) {
        const auto seconds = at.digits(2, 2);
        if (!seconds)
            return std::nullopt;
        second = *seconds;
        if (at.mark(".") || at.mark(",")) {
            int count = 0;
            const auto fraction = at.digits(1, 9, &count);
            if (!fraction)
                return std::nullopt;
            // Scales by the number of digits: "25" gives 25 * 10 = 250 ms. "9996" gives 999.6,
            // which rounds to 1000, so the result is capped at 999 below to stay within the
            // second.
            msecs = int(std::lround(*fraction * std::pow(10.0, 3 - count)));
        }
    }
    at.spaces();
    std::optional<bool> afternoon;
    if (at.markIgnoringCase("am") || at.markIgnoringCase("a.m."))
        afternoon = false;
    else if (at.markIgnoringCase("pm") || at.markIgnoringCase("p.m."))
        afternoon = true;
    else
        at.mark("ч."); // "9:05 ч."
    TimeOfDay time;
    int hours = *hour;
    if (afternoon) {
        time.valid = hours >= 1 && hours <= 12;
        // 12 AM becomes 0 and 12 PM becomes 12, while 1 PM becomes 13.
        hours = hours % 12 + (*afternoon ? 12 : 0);
    }
    const QTime clock(hours, *minute, second);
    time.valid = time.valid && clock.isValid();
    time.msecs = clock.isValid() ? clock.msecsSinceStartOfDay() + std::min(msecs, 999) : 0;
    return time;
}

std::optional<TDateTime> moment(int year, int month, int day, const TimeOfDay& time) {
    const QDate date(year, month, day);
    if (year < 1 || !date.isValid() || !time.valid)
        return std::nullopt;
    return toTDateTime(QDateTime(date, QTime::fromMSecsSinceStartOfDay(time.msecs), Qt::UTC));
}

} // namespace

DateReadings readDateForms(QByteArrayView text) {
    Cursor at(text.trimmed());
    DateReadings readings;
    int first = 0, second = 0, third = 0;
    enum { YearFirst, DayFirst, TwoWays } form;
    // The year first (2024-03-08, 2024-3-8, 2024/03/08), the day first with dots (8.03.2024, 8.03.2024 г.)
    // or two numbers and the year with slashes (3/8/2024 in English, 08/03/2024 in British English).
    int count = 0;
    const auto lead = at.digits(1, 4, &count);
    if (!lead)
        return readings;
    if (count == 4) {
        form = YearFirst;
        const char separator = at.next();
        if (separator != '-' && separator != '/' && separator != '.')
            return readings;
        // The separator found first is required again after the month, so "2024-03/08" is not
        // read.
        const char separatorText[] = {separator, '\0'};
        const auto month = at.mark(separatorText) ? at.digits(1, 2) : std::nullopt;
        const auto day = month && at.mark(separatorText) ? at.digits(1, 2) : std::nullopt;
        if (!day)
            return readings;
        first = *lead, second = *month, third = *day;
    } else {
        if (count > 2)
            return readings;
        const bool dots = at.next() == '.';
        form = dots ? DayFirst : TwoWays;
        const char* const separator = dots ? "." : "/";
        const auto middle = at.mark(separator) ? at.digits(1, 2) : std::nullopt;
        // A fifth year digit stays unread and ends in the gap check below, since no space precedes
        // it.
        const auto last = middle && at.mark(separator) ? year(at) : std::nullopt;
        if (!last)
            return readings;
        first = *lead, second = *middle, third = *last;
    }
    // The time, after a space, a "T" or a comma and a space ("1.12.2023 г., 9:05 ч."); none is midnight.
    int gap = at.spaces();
    // The gap is counted anew after "г." and after a comma: what matters is the space directly
    // before the time.
    if (form == DayFirst && at.mark("г."))
        gap = at.spaces();
    const bool comma = at.mark(",");
    if (comma)
        gap = at.spaces();
    TimeOfDay time;
    if (!at.atEnd()) {
        // Without a space only a "T" may lead to the time, and only after a year-first date with
        // no comma.
        if (gap == 0 && (comma || form != YearFirst || !at.mark("T")))
            return readings;
        const auto read = timeOfDay(at);
        if (!read || !at.atEnd())
            return readings;
        time = *read;
    } else if (comma) {
        return readings;
    }
    // Set before the calendar is consulted: 31.02.2024 has its form read but gets neither reading.
    readings.formRead = true;
    readings.timeShown = time.valid;
    switch (form) {
    case YearFirst:
        readings.dayFirst = readings.monthFirst = moment(first, second, third, time);
        break;
    case DayFirst:
        readings.dayFirst = readings.monthFirst = moment(third, second, first, time);
        break;
    case TwoWays:
        // 3/8/2024 gives 3 August here and 8 March below; 25/3/2024 gives only the first, as there
        // is no month 25.
        readings.dayFirst = moment(third, second, first, time);
        readings.monthFirst = moment(third, first, second, time);
        break;
    }
    return readings;
}

// Written by hand, so it has to change together with the forms readDateForms accepts.
QString dateFormsRead() {
    return QStringLiteral(
        "ГГГГ-ММ-ДД, Д.ММ.ГГГГ (и с „г.“), Д/М/ГГГГ или М/Д/ГГГГ (годината винаги с четири цифри), всяка "
        "без час или с час Ч:ММ или Ч:ММ:СС (и с AM или PM, или с „ч.“) след интервал");
}

QString dayInWords(TDateTime value) {
    static const std::array<const char*, 12> months = {"януари",    "февруари", "март",    "април",
                                                       "май",       "юни",      "юли",     "август",
                                                       "септември", "октомври", "ноември", "декември"};
    // A value outside the calendar gives an empty string.
    const auto moment = fromTDateTime(value);
    if (!moment)
        return QString();
    const QDate day = moment->date();
    return QStringLiteral("%1 %2 %3")
        .arg(day.day())
        .arg(QString::fromUtf8(months[size_t(day.month() - 1)]))
        .arg(day.year());
}

DayMonthOrder::Order DayMonthOrder::toldBy(const DateReadings& readings) {
    // Compares only whether each reading is present, so 5/5/2024 tells nothing, while 25/3/2024
    // tells DayFirst.
    if (!readings.dayFirst == !readings.monthFirst)
        return Unknown; // the same reading both ways, two readings, or none
    return readings.dayFirst ? DayFirst : MonthFirst;
}

// The first telling date wins; later ones are ignored, even if they tell the other order.
bool DayMonthOrder::learn(const DateReadings& readings) {
    if (m_order != Unknown)
        return false;
    m_order = toldBy(readings);
    return m_order != Unknown;
}

std::optional<TDateTime> DayMonthOrder::chosen(const DateReadings& readings) const {
    // A single reading is taken whatever the settled order: 25/3/2024 is 25 March under MonthFirst
    // too. With no reading at all the result is empty.
    if (!readings.twoWays())
        return readings.dayFirst ? readings.dayFirst : readings.monthFirst;
    if (m_order == DayFirst)
        return readings.dayFirst;
    if (m_order == MonthFirst)
        return readings.monthFirst;
    return std::nullopt;
}
