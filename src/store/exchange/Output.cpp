#include "store/exchange/Output.h"

#include "store/files/SystemFile.h"
#include "store/text/Win1251.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

// What one Windows-1251 byte becomes: up to seven bytes, copied eight at a time. The size's high bits mark
// a byte that a form needs to know of.
struct Output::Form {
    char bytes[7];
    unsigned char size;
};

namespace {

using Forms = std::array<Output::Form, 256>;

constexpr size_t widestForm = 7;
constexpr unsigned char sizeBits = 0x0f;
constexpr unsigned char quotedInCsv = 0x80; // the text goes in quotes when it has this byte
constexpr size_t megabyte = size_t(1) << 20;
constexpr size_t hugePage = size_t(2) << 20;

Output::Form formOf(QByteArrayView bytes) {
    Output::Form form{};
    std::memcpy(form.bytes, bytes.data(), size_t(bytes.size()));
    form.size = static_cast<unsigned char>(bytes.size());
    return form;
}

QByteArray utf8OfByte(int byte) {
    const char single = char(byte);
    return fromWin1251(QByteArrayView(&single, 1)).toUtf8();
}

// Every byte as UTF-8, with the changes `special` makes to some of them.
template <typename Special> Forms formsWith(Special&& special) {
    Forms forms;
    for (int byte = 0; byte < 256; ++byte)
        forms[size_t(byte)] = formOf(special(char(byte)).value_or(utf8OfByte(byte)));
    return forms;
}

// Every byte as UTF-8, with the bytes that put a CSV text in quotes marked.
Forms markedText() {
    Forms forms = formsWith([](char) { return std::optional<QByteArray>(); });
    for (const char byte : {',', '"', '\n', '\r'})
        forms[static_cast<unsigned char>(byte)].size |= quotedInCsv;
    return forms;
}

const Forms markedTextForms = markedText();
// C0, DEL and whatever the code page decodes to a C1 control.
bool isControl(char byte) {
    return fromWin1251(QByteArrayView(&byte, 1)).front().category() == QChar::Other_Control;
}

// A backslash of the text is doubled, so that a name holding "\x1b" never reads as one holding an escape.
const Forms shownForms = formsWith([](char byte) -> std::optional<QByteArray> {
    if (byte == '\\')
        return QByteArray("\\\\");
    if (!isControl(byte))
        return std::nullopt;
    return QByteArray("\\x") + QByteArray::number(static_cast<unsigned char>(byte), 16).rightJustified(2, '0');
});
const Forms quotedCsvForms =
    formsWith([](char byte) { return byte == '"' ? std::optional<QByteArray>("\"\"") : std::nullopt; });
const Forms jsonForms = formsWith([](char byte) -> std::optional<QByteArray> {
    const auto code = static_cast<unsigned char>(byte);
    if (byte == '"' || byte == '\\')
        return QByteArray(1, '\\') + byte;
    if (code < 0x20)
        return QByteArray("\\u00") + QByteArray::number(code, 16).rightJustified(2, '0');
    return std::nullopt;
});

void twoDigits(char* at, int value) {
    at[0] = char('0' + value / 10 % 10);
    at[1] = char('0' + value % 10);
}

void fourDigits(char* at, int value) {
    twoDigits(at, value / 100);
    twoDigits(at + 2, value % 100);
}

} // namespace

Output::Output(std::FILE* file, Writing writing, size_t capacity)
    : m_file(file), m_writing(writing), m_bytes(allocate(capacity)), m_capacity(capacity) {}

void Output::Release::operator()(char* bytes) const {
    std::free(bytes);
}

// A block of whole huge pages is asked of the system as such: filling it then takes a page fault for
// every 2 MiB instead of every 4 KiB.
std::unique_ptr<char[], Output::Release> Output::allocate(size_t capacity) {
    const bool huge = capacity > 0 && capacity % hugePage == 0;
    auto* bytes = static_cast<char*>(huge ? std::aligned_alloc(hugePage, capacity) : std::malloc(capacity));
    if (!bytes && capacity > 0)
        throw std::bad_alloc();
    if (huge)
        askForHugePages(bytes, capacity);
    return std::unique_ptr<char[], Release>(bytes);
}

char* Output::roomElsewhere(size_t most) {
    if (m_writing == Writing::WhenFull && m_used > 0) {
        flush();
        if (most <= m_capacity)
            return m_bytes.get();
    }
    const size_t capacity = std::max({m_capacity * 2, m_used + most, megabyte + most});
    auto bytes = allocate(capacity);
    std::memcpy(bytes.get(), m_bytes.get(), m_used);
    m_bytes = std::move(bytes);
    m_capacity = capacity;
    return m_bytes.get() + m_used;
}

void Output::flush() {
    const bool written = std::fwrite(m_bytes.get(), 1, m_used, m_file) == m_used && std::fflush(m_file) == 0;
    m_used = 0;
    if (!written)
        throw EInOutError::ofOutput(errno);
}

char* Output::convert(char* at, QByteArrayView win1251, const Form* forms, unsigned char& marks) {
    // Each form is copied whole; only its own bytes count.
    for (const char byte : win1251) {
        const Form& form = forms[static_cast<unsigned char>(byte)];
        std::memcpy(at, &form, sizeof(Form));
        at += form.size & sizeBits;
        marks |= form.size;
    }
    return at;
}

Output& Output::converted(QByteArrayView win1251, const Form* forms) {
    unsigned char marks = 0;
    return wrote(convert(room(size_t(win1251.size()) * widestForm + sizeof(Form)), win1251, forms, marks));
}

Output& Output::shown(QByteArrayView win1251) {
    return converted(win1251, shownForms.data());
}

Output& Output::plain(QByteArrayView win1251) {
    return converted(win1251, markedTextForms.data());
}

// Converted as it is first; a text that turns out to need quotes is converted again over it.
Output& Output::csv(QByteArrayView win1251) {
    unsigned char marks = 0;
    char* const at = room(size_t(win1251.size()) * widestForm + sizeof(Form));
    char* const end = convert(at, win1251, markedTextForms.data(), marks);
    if (!(marks & quotedInCsv))
        return wrote(end);
    return utf8("\"").converted(win1251, quotedCsvForms.data()).utf8("\"");
}

Output& Output::json(QByteArrayView win1251) {
    return utf8("\"").converted(win1251, jsonForms.data()).utf8("\"");
}

Output& Output::jsonRaw(QByteArrayView utf8Text) {
    return utf8("\"").utf8(utf8Text).utf8("\"");
}

Output& Output::number(qint64 value) {
    char* at = room(24);
    return wrote(std::to_chars(at, at + 24, value).ptr);
}

Output& Output::count(qint64 value) {
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const char* at = digits;
    if (*at == '-')
        utf8(QByteArrayView(at++, 1));
    const qsizetype count = end - at;
    for (qsizetype written = 0; written < count; ++written) {
        if (count >= 5 && written > 0 && (count - written) % 3 == 0)
            utf8("\u00a0"); // no break inside a number
        utf8(QByteArrayView(at + written, 1));
    }
    return *this;
}

Output& Output::money(Hundredths amount) {
    // The digits from the last: 128 bits hold 39 at most. Sums that fit 64 bits, nearly all, are taken
    // apart in 64 bits, several times faster.
    char reversed[40];
    int count = 0;
    const auto takeApart = [&](auto magnitude) {
        do {
            reversed[count++] = char('0' + int(magnitude % 10));
            magnitude /= 10;
        } while (magnitude > 0 || count < 3);
    };
    const auto magnitude =
        amount < 0 ? -static_cast<unsigned __int128>(amount) : static_cast<unsigned __int128>(amount);
    if (magnitude <= std::numeric_limits<quint64>::max())
        takeApart(quint64(magnitude));
    else
        takeApart(magnitude);
    if (amount != 0)
        utf8(amount > 0 ? "+" : "-");
    constexpr QByteArrayView groupSpace = "\u00a0"; // no break inside a sum
    const int wholeDigits = count - 2;
    const bool grouped = wholeDigits >= 5;
    for (int at = wholeDigits - 1; at >= 0; --at) {
        utf8(QByteArrayView(reversed + at + 2, 1));
        if (grouped && at > 0 && at % 3 == 0)
            utf8(groupSpace);
    }
    const char hundredths[] = {',', reversed[1], reversed[0]};
    return utf8(QByteArrayView(hundredths, 3));
}

Output& Output::raw(TDateTime value) {
    return wrote(std::isfinite(value) ? writeStoredNumber(value, room(32)) : writeStoredBits(value, room(32)));
}

const Output::DayTexts& Output::textsOf(qint64 days) {
    for (const DayTexts& kept : m_days) {
        if (kept.days == days)
            return kept;
    }
    DayTexts& texts = m_days[m_olderDay];
    m_olderDay = 1 - m_olderDay;
    const QDate date = calendarDay(days);
    twoDigits(texts.dayText, date.day());
    texts.dayText[2] = '.';
    twoDigits(texts.dayText + 3, date.month());
    texts.dayText[5] = '.';
    fourDigits(texts.dayText + 6, date.year());
    fourDigits(texts.isoDay, date.year());
    texts.isoDay[4] = '-';
    twoDigits(texts.isoDay + 5, date.month());
    texts.isoDay[7] = '-';
    twoDigits(texts.isoDay + 8, date.day());
    texts.days = days;
    return texts;
}

Output& Output::day(TDateTime value) {
    const auto parts = storedDateParts(value);
    if (!parts)
        return utf8(value == 0 ? "—" : "няма календарна дата");
    return utf8(QByteArrayView(textsOf(parts->days).dayText, 10));
}

Output& Output::iso(TDateTime value) {
    const auto parts = storedDateParts(value);
    if (!parts)
        return *this;
    char* at = room(19);
    std::memcpy(at, textsOf(parts->days).isoDay, 10);
    const int seconds = parts->msecsOfDay / 1000;
    at[10] = 'T';
    twoDigits(at + 11, seconds / 3600);
    at[13] = ':';
    twoDigits(at + 14, seconds / 60 % 60);
    at[16] = ':';
    twoDigits(at + 17, seconds % 60);
    return wrote(at + 19);
}
