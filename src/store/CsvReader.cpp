/*
 * Reads CSV row by row from a device, holding input by the chunk and one row's field bytes at a
 * time. The first call of next skips a byte order mark and chooses the separator; each call then
 * runs a small state machine over the bytes up to the end of the row. Field bytes are gathered in
 * one buffer with their ends noted, and the row gets views into it. Limits on the number and
 * length of fields bound what is kept, not what is read. Malformed quotes are noted in the row and
 * reading goes on, while a failing device throws.
 */
#include "store/CsvReader.h"

#include <QIODevice>

#include <algorithm>

namespace {

constexpr qint64 chunkSize = qint64(1) << 20;
// How far the first line is looked into for its separator.
constexpr qsizetype firstLineLookahead = 64 * 1024;
constexpr QByteArrayView byteOrderMark("\xef\xbb\xbf");

} // namespace

CsvReader::CsvReader(QIODevice& input) : m_input(input) {}

bool CsvReader::fill() {
    if (m_atEnd)
        return false;
    // Bytes already taken are dropped only when none is left to take; otherwise the chunk is added
    // behind them, so m_at still points to the same byte.
    if (m_at == m_buffer.size()) {
        m_buffer.clear();
        m_at = 0;
    }
    const qsizetype before = m_buffer.size();
    m_buffer.resize(before + chunkSize);
    const qint64 count = m_input.read(m_buffer.data() + before, chunkSize);
    // Trimmed to what arrived before the failure is thrown, so the buffer never keeps bytes that
    // were not read.
    m_buffer.truncate(before + std::max<qint64>(count, 0));
    if (count < 0)
        throw ReadFailure{m_input.errorString()};
    m_atEnd = count == 0;
    return count > 0;
}

std::optional<char> CsvReader::peek() {
    if (m_at == m_buffer.size() && !fill())
        return std::nullopt;
    return m_buffer.constData()[m_at];
}

// The first "," or ";" outside quotes on the first line; "," when it has neither.
void CsvReader::chooseSeparator() {
    // Looks ahead without moving m_at, so the row is still read from its start. A doubled quote
    // flips the flag twice and changes nothing: "a,b";c gives ";".
    bool quoted = false;
    for (qsizetype at = m_at; at - m_at < firstLineLookahead; ++at) {
        if (at == m_buffer.size() && !fill())
            return;
        const char byte = m_buffer.constData()[at];
        if (byte == '"')
            quoted = !quoted;
        else if (!quoted && (byte == '\n' || byte == '\r'))
            return;
        else if (!quoted && (byte == ',' || byte == ';')) {
            m_separator = byte;
            return;
        }
    }
}

void CsvReader::endField(CsvRow& row, qsizetype start) {
    // Fields past the limit are still counted in fieldCount but leave no bytes and no end. The
    // length counts dropped bytes too, which is how a cut field is told: with a limit of 10, a
    // field of 12 bytes keeps 10 and is marked cut.
    if (m_fieldEnds.size() < CsvRow::mostFields) {
        m_fieldEnds.push_back(m_fieldBytes.size());
        row.cut.push_back(m_fieldLength > CsvRow::longestField);
    } else {
        m_fieldBytes.truncate(start);
    }
    ++row.fieldCount;
    m_fieldLength = 0;
}

// The row's fields view m_fieldBytes, which the next call clears, so they must be used or copied
// before it.
bool CsvReader::next(CsvRow& row) {
    if (!m_started) {
        m_started = true;
        // A device may hand over fewer than three bytes at once, so reading goes on until the mark
        // could be there whole.
        while (m_buffer.size() - m_at < byteOrderMark.size() && fill()) {
        }
        if (QByteArrayView(m_buffer).sliced(m_at).startsWith(byteOrderMark))
            m_at += byteOrderMark.size();
        chooseSeparator();
    }
    // Input that ends with a line end gives no extra row, while an empty line is a row with one
    // empty field.
    if (!peek())
        return false;
    // Counts rows, not lines of text: a quoted field may hold line breaks.
    row.number = ++m_rows;
    row.problem.reset();
    row.fields.clear();
    row.cut.clear();
    row.fieldCount = 0;
    m_fieldBytes.clear();
    m_fieldEnds.clear();
    m_fieldLength = 0;
    qsizetype fieldStart = 0;
    // Bytes of the field, kept up to its longest.
    const auto keepRun = [&](const char* from, qsizetype count) {
        if (m_fieldEnds.size() < CsvRow::mostFields)
            m_fieldBytes.append(from, std::clamp<qsizetype>(CsvRow::longestField - m_fieldLength, 0, count));
        m_fieldLength += count;
    };
    const auto keep = [&](char byte) { keepRun(&byte, 1); };
    // Plain text runs up to the next byte that means something in its state, taken whole.
    const auto ordinary = [this](char byte, bool quoted) {
        return quoted ? byte != '"' : byte != m_separator && byte != '\n' && byte != '\r' && byte != '"';
    };
    const auto noCsv = [&](const QString& what) {
        // The first problem is the one kept; later ones often follow from it.
        if (!row.problem)
            row.problem = what;
    };
    enum class State { FieldStart, Unquoted, Quoted, AfterQuote } state = State::FieldStart;
    for (;;) {
        if ((state == State::Quoted || state == State::Unquoted) && peek()) {
            // Taken after peek, which may refill the buffer and move its bytes.
            const char* const data = m_buffer.constData();
            const bool quoted = state == State::Quoted;
            qsizetype stop = m_at;
            while (stop < m_buffer.size() && ordinary(data[stop], quoted))
                ++stop;
            keepRun(data + m_at, stop - m_at);
            m_at = stop;
            // The run may go on in the next chunk, so the loop goes round with the same state and
            // peek refills.
            if (stop == m_buffer.size())
                continue;
        }
        const std::optional<char> next = peek();
        if (!next) {
            if (state == State::Quoted)
                noCsv(QStringLiteral("кавичките не са затворени до края на файла"));
            break;
        }
        const char byte = *next;
        ++m_at;
        const bool rowEnds = byte == '\n' || byte == '\r';
        // Inside quotes a line end or a separator is ordinary text and falls through to the states
        // below.
        if (state != State::Quoted && rowEnds) {
            // This peek can load the next chunk, so a CR LF split between two chunks still ends
            // one row only.
            if (byte == '\r' && peek() == '\n')
                ++m_at;
            break;
        }
        if (state != State::Quoted && byte == m_separator) {
            endField(row, fieldStart);
            fieldStart = m_fieldBytes.size();
            state = State::FieldStart;
            continue;
        }
        switch (state) {
        case State::FieldStart:
            // A quote opens a quoted field only as its very first byte; later in an unquoted field
            // it is kept as text and reported.
            if (byte == '"') {
                state = State::Quoted;
                break;
            }
            state = State::Unquoted;
            [[fallthrough]];
        case State::Unquoted:
            if (byte == '"')
                noCsv(QStringLiteral("кавичка в поле без кавички (поле с кавички трябва да започва с тях)"));
            keep(byte);
            break;
        case State::Quoted:
            if (byte == '"')
                state = State::AfterQuote;
            else
                keep(byte);
            break;
        case State::AfterQuote:
            // Two quotes within quotes stand for one: "a""b" is read as a"b. A separator or line
            // end after the closing quote was dealt with above.
            if (byte == '"') {
                keep(byte);
                state = State::Quoted;
            } else {
                noCsv(QStringLiteral("текст след затварящата кавичка"));
                keep(byte);
                // The rest is read as an unquoted field: "a"b gives ab with a problem noted.
                state = State::Unquoted;
            }
            break;
        }
    }
    endField(row, fieldStart);
    // The views are made only now, because m_fieldBytes may move while it still grows.
    qsizetype start = 0;
    for (const qsizetype end : m_fieldEnds) {
        row.fields.push_back(QByteArrayView(m_fieldBytes).sliced(start, end - start));
        start = end;
    }
    return true;
}
