/*
 * Cuts a stream of bytes into CSV rows with a small state machine, one row a call. The first call
 * passes the byte-order mark and looks ahead for the separator without consuming anything. Field
 * bytes gather back to back in one buffer with their ends noted beside it, and become views once
 * the row is complete. Bad quoting does not stop the reading: the row carries its first problem
 * and the next call goes on after it.
 */
#include "store/exchange/CsvReader.h"

#include <QIODevice>

#include <algorithm>

namespace {

// How far the first line is looked into for its separator.
constexpr qsizetype firstLineLookahead = 64 * 1024;

} // namespace

CsvReader::CsvReader(QIODevice& input) : m_input(input) {}

CsvReader::CsvReader(InputBuffer input) : m_input(std::move(input)) {}

// The first "," or ";" outside quotes on the first line; "," when it has neither.
void CsvReader::chooseSeparator() {
    bool quoted = false;
    for (qsizetype at = 0; at < firstLineLookahead; ++at) {
        if (at == m_input.held() && !m_input.fill())
            return;
        const char byte = m_input.next()[at];
        // A doubled quote flips this twice, so it needs no case of its own.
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
    // A field past the 64th leaves neither bytes nor an end, only its count: a row of 70 has 64
    // fields and a fieldCount of 70.
    if (m_fieldEnds.size() < CsvRow::mostFields) {
        m_fieldEnds.push_back(m_fieldBytes.size());
        // The length counts dropped bytes too, so a field exactly at the limit is whole and one
        // byte more marks it cut.
        row.cut.push_back(m_fieldLength > longestImportedField);
    } else {
        m_fieldBytes.truncate(start);
    }
    ++row.fieldCount;
    m_fieldLength = 0;
}

bool CsvReader::next(CsvRow& row) {
    if (!m_started) {
        m_started = true;
        // Left in, the mark would become the start of the first field, and a quote after it would
        // count as a stray one.
        m_input.skipByteOrderMark();
        chooseSeparator();
    }
    // Text that ends with a line break gives no empty row after it; a blank line between rows does
    // give one, with a single empty field.
    if (!m_input.peek())
        return false;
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
            m_fieldBytes.append(from, std::clamp<qsizetype>(longestImportedField - m_fieldLength, 0, count));
        m_fieldLength += count;
    };
    const auto keep = [&](char byte) { keepRun(&byte, 1); };
    // Plain text runs up to the next byte that means something in its state, taken whole.
    const auto ordinary = [this](char byte, bool quoted) {
        return quoted ? byte != '"' : byte != m_separator && byte != '\n' && byte != '\r' && byte != '"';
    };
    const auto noCsv = [&](const QString& what) {
        if (!row.problem)
            row.problem = what;
    };
    enum class State { FieldStart, Unquoted, Quoted, AfterQuote } state = State::FieldStart;
    for (;;) {
        // Only the two states that copy text take runs. At a field's start and after a quote the
        // next byte decides the state, so it is looked at alone.
        if ((state == State::Quoted || state == State::Unquoted) && m_input.peek()) {
            const bool quoted = state == State::Quoted;
            bool wholeRun = false;
            const QByteArrayView run = m_input.takeRun([&](char byte) { return ordinary(byte, quoted); }, &wholeRun);
            keepRun(run.data(), run.size());
            if (wholeRun)
                continue;
        }
        const std::optional<char> next = m_input.peek();
        if (!next) {
            // The last row may end without a line break; only an open quote makes that a problem.
            if (state == State::Quoted)
                noCsv(QStringLiteral("кавичките не са затворени до края на файла"));
            break;
        }
        const char byte = *next;
        m_input.skip(1);
        const bool rowEnds = byte == '\n' || byte == '\r';
        if (state != State::Quoted && rowEnds) {
            // Otherwise the LF of a CR LF would be read as a blank row.
            if (byte == '\r' && m_input.peek() == '\n')
                m_input.skip(1);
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
            // In "a""b" the second inner quote lands here: one quote is kept and the field goes
            // on, giving a"b.
            if (byte == '"') {
                keep(byte);
                state = State::Quoted;
            } else {
                noCsv(QStringLiteral("текст след затварящата кавичка"));
                keep(byte);
                state = State::Unquoted;
            }
            break;
        }
    }
    // The last field has no separator after it, so it is ended here: "a," gives two fields, the
    // second empty.
    endField(row, fieldStart);
    qsizetype start = 0;
    // Views are made only now, since appending may move the buffer. Ends of 1, 1 and 3 give fields
    // of one, zero and two bytes.
    for (const qsizetype end : m_fieldEnds) {
        row.fields.push_back(QByteArrayView(m_fieldBytes).sliced(start, end - start));
        start = end;
    }
    return true;
}
