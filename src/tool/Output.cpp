/*
 * Appends text, numbers, dates and quoted fields to one buffer and writes it to the file in
 * blocks. Text in Windows-1251 is converted byte by byte through a table made once, and the last
 * day formatted is kept, as neighbouring records often share it. The methods return the object, so
 * calls can be chained; what they append reaches the file at a spill, at `flush` or on
 * destruction, so the file must stay open until then.
 */
#include "tool/Output.h"

#include "store/Win1251.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr qsizetype blockSize = 1 << 20;

// The UTF-8 form of every Windows-1251 byte, made once.
const std::array<QByteArray, 256>& utf8OfByte() {
    // Building it in a static's initializer makes it ready on first use and constant afterwards.
    static const std::array<QByteArray, 256> table = [] {
        std::array<QByteArray, 256> forms;
        for (int byte = 0; byte < 256; ++byte) {
            const char single = char(byte);
            forms[size_t(byte)] = fromWin1251(QByteArrayView(&single, 1)).toUtf8();
        }
        return forms;
    }();
    return table;
}

void twoDigits(char* at, int value) {
    at[0] = char('0' + value / 10 % 10);
    at[1] = char('0' + value % 10);
}

// Split into pairs: 1987 gives 19 and 87, and a year below 1000 keeps its leading zeros.
void fourDigits(char* at, int value) {
    twoDigits(at, value / 100);
    twoDigits(at + 2, value % 100);
}

} // namespace

void Output::spill() {
    if (m_buffer.size() >= blockSize)
        flush();
}

void Output::flush() {
    std::fwrite(m_buffer.constData(), 1, size_t(m_buffer.size()), m_file);
    std::fflush(m_file);
    m_buffer.truncate(0); // keeps its room for the next block
}

Output& Output::utf8(QByteArrayView text) {
    m_buffer.append(text);
    spill();
    return *this;
}

Output& Output::text(QByteArrayView win1251) {
    const auto& forms = utf8OfByte();
    // At most three bytes of UTF-8 for each byte of Windows-1251, written in place.
    const qsizetype start = m_buffer.size();
    // Room for the worst case first, so that the loop needs no checks; what is unused is cut off
    // below. The pointer is taken after the resize, which may move the buffer.
    m_buffer.resize(start + 3 * win1251.size());
    char* at = m_buffer.data() + start;
    for (const char byte : win1251) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x80) {
            *at++ = byte;
        } else {
            const QByteArray& form = forms[code];
            at = std::copy(form.begin(), form.end(), at);
        }
    }
    m_buffer.truncate(at - m_buffer.data());
    spill();
    return *this;
}

Output& Output::oneLine(QByteArrayView win1251) {
    if (!win1251.contains('\r') && !win1251.contains('\n'))
        return text(win1251);
    QByteArray line = win1251.toByteArray();
    // Each character is replaced by itself, so "\r\n" becomes two spaces.
    line.replace('\r', ' ').replace('\n', ' ');
    return text(line);
}

Output& Output::number(qint64 value) {
    return utf8(QByteArray::number(value));
}

void Output::rememberDay(qint64 days) {
    // The initial `m_day` lies far outside the calendar, so the first real day is always
    // formatted.
    if (days == m_day)
        return;
    const QDate date = calendarDay(days);
    twoDigits(m_dayText, date.day());
    m_dayText[2] = '.';
    twoDigits(m_dayText + 3, date.month());
    m_dayText[5] = '.';
    fourDigits(m_dayText + 6, date.year());
    fourDigits(m_isoDay, date.year());
    m_isoDay[4] = '-';
    twoDigits(m_isoDay + 5, date.month());
    m_isoDay[7] = '-';
    twoDigits(m_isoDay + 8, date.day());
    m_day = days;
}

Output& Output::day(TDateTime value) {
    const auto parts = calendarParts(value);
    // A stored 0 means no date, as does a value the calendar cannot express.
    if (value == 0 || !parts)
        return utf8("—");
    rememberDay(parts->days);
    return utf8(m_dayText);
}

Output& Output::iso(TDateTime value) {
    const auto parts = calendarParts(value);
    if (value == 0 || !parts)
        return *this;
    rememberDay(parts->days);
    char time[10];
    // Fractions of a second are dropped: 3725999 ms is 3725 s, written 01:02:05.
    const int seconds = parts->msecsOfDay / 1000;
    time[0] = 'T';
    twoDigits(time + 1, seconds / 3600);
    time[3] = ':';
    twoDigits(time + 4, seconds / 60 % 60);
    time[6] = ':';
    twoDigits(time + 7, seconds % 60);
    // Nine characters of time, counted explicitly because the array has no terminating zero.
    m_buffer.append(m_isoDay).append(time, 9);
    spill();
    return *this;
}

Output& Output::raw(TDateTime value) {
    // 17 significant digits are enough to read back exactly the same double.
    return utf8(QByteArray::number(value, 'g', 17));
}

Output& Output::csv(QByteArrayView win1251) {
    const bool quoted =
        win1251.contains(',') || win1251.contains('"') || win1251.contains('\n') || win1251.contains('\r');
    if (!quoted)
        return text(win1251);
    m_buffer.append('"');
    // Copies the pieces between quotes and doubles each quote: a"b becomes "a""b". The last piece,
    // possibly empty, runs to the end of the text.
    for (qsizetype start = 0;;) {
        const qsizetype quote = win1251.indexOf('"', start);
        text(win1251.sliced(start, (quote < 0 ? win1251.size() : quote) - start));
        if (quote < 0)
            break;
        m_buffer.append("\"\"");
        start = quote + 1;
    }
    m_buffer.append('"');
    return *this;
}

Output& Output::json(QByteArrayView win1251) {
    m_buffer.append('"');
    for (const char byte : win1251) {
        const auto code = static_cast<unsigned char>(byte);
        if (byte == '"' || byte == '\\') {
            m_buffer.append('\\').append(byte);
        } else if (code < 0x20) {
            const char hex[] = "0123456789abcdef";
            m_buffer.append("\\u00").append(hex[code >> 4]).append(hex[code & 15]);
        } else if (code < 0x80) {
            m_buffer.append(byte);
        } else {
            m_buffer.append(utf8OfByte()[code]);
        }
    }
    m_buffer.append('"');
    spill();
    return *this;
}

Output& Output::jsonRaw(QByteArrayView utf8Text) {
    m_buffer.append('"').append(utf8Text).append('"');
    spill();
    return *this;
}
