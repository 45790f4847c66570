#pragma once

// Output built byte by byte in UTF-8 in one growing block and written in large pieces, so that each piece
// of a record costs a few copies in memory and no call into the C library's streams.

#include "store/files/IoError.h"
#include "store/text/DateTime.h"
#include "store/text/MoneyInTitles.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

// Nothing is written on destruction: what is made goes out only through `flush`, which raises the output's
// EInOutError (`EInOutError::ofOutput`).
class Output {
public:
    enum class Writing {
        WhenFull, // the block goes out each time it holds a megabyte, the rest with `flush`
        WhenAsked // only `flush` writes: blocks made on several threads go out in their order
    };
    // `capacity`: the room made at once, so that the bytes never move until it is used up.
    explicit Output(std::FILE* file, Writing writing = Writing::WhenFull, size_t capacity = 0);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    Output& utf8(QByteArrayView text) {
        char* at = room(size_t(text.size()));
        std::memcpy(at, text.data(), size_t(text.size()));
        return wrote(at + text.size());
    }
    // The same for people to read: control characters (line breaks, escape sequences that would steer a
    // terminal) as "\x1b", by the byte that stands for them, and a backslash doubled, as "\\".
    Output& shown(QByteArrayView win1251);
    // Every byte as the code page has it, line breaks and all: for a window, which shows text as plain text.
    Output& plain(QByteArrayView win1251);
    Output& number(qint64 value);
    // A count for people to read, its digits in groups of three from five digits on, as money's: "12 345".
    Output& count(qint64 value);
    // Two decimals after ",", groups of three digits from five digits on, a sign unless it is zero:
    // "+1 234 567,50", "-20,00", "1234,50", "0,00".
    Output& money(Hundredths amount);
    // dd.MM.yyyy; "—" for no date (0), "няма календарна дата" for a value no calendar can stand for.
    Output& day(TDateTime value);
    Output& iso(TDateTime value);             // yyyy-MM-ddTHH:mm:ss local, empty for no date
    Output& raw(TDateTime value);             // the stored number, 17 significant digits; NaN and ∞ by their bits
    Output& csv(QByteArrayView win1251);      // quoted by RFC 4180 when it must be
    Output& json(QByteArrayView win1251);     // a JSON string
    Output& jsonRaw(QByteArrayView utf8Text); // a JSON string of UTF-8 text that needs no escaping

    bool isEmpty() const { return m_used == 0; }
    QByteArrayView written() const { return QByteArrayView(m_bytes.get(), m_used); }
    void flush();
    void clear() { m_used = 0; } // what was written is thrown away

    struct Form; // what one Windows-1251 byte becomes

private:
    // The texts of a day, kept for the next date on it: loan and return dates take turns.
    struct DayTexts {
        qint64 days = -1'000'000'000;
        char dayText[10] = {};
        char isoDay[10] = {};
    };
    Output& converted(QByteArrayView win1251, const Form* forms);
    // Writes the forms of `win1251` at `at`; `marks` gains the marks of the forms written.
    static char* convert(char* at, QByteArrayView win1251, const Form* forms, unsigned char& marks);
    // Where the next bytes go, with room for `most` of them.
    char* room(size_t most) { return m_used + most <= m_capacity ? m_bytes.get() + m_used : roomElsewhere(most); }
    char* roomElsewhere(size_t most);
    Output& wrote(char* end) {
        m_used = size_t(end - m_bytes.get());
        return *this;
    }
    const DayTexts& textsOf(qint64 days);
    std::FILE* m_file;
    Writing m_writing;
    struct Release {
        void operator()(char* bytes) const;
    };
    static std::unique_ptr<char[], Release> allocate(size_t capacity);
    std::unique_ptr<char[], Release> m_bytes;
    size_t m_used = 0;
    size_t m_capacity = 0;
    std::array<DayTexts, 2> m_days;
    size_t m_olderDay = 0;
};
