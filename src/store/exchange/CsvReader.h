#pragma once

// A CSV text by RFC 4180 read one row at a time from a stream, so that memory stays the same on a file of
// any size: fields separated by "," or ";" (whichever the first line uses outside quotes: a Bulgarian
// spreadsheet writes ";"), rows ending with CR LF, LF or CR, fields in double quotes holding separators,
// quotes ("" for one) and line breaks as they are. A UTF-8 byte-order mark at the start is passed over.

#include "store/exchange/InputBuffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

class QIODevice;

struct CsvRow {
    qint64 number = 0;                  // from 1, the first line being row 1, as a spreadsheet numbers them
    std::vector<QByteArrayView> fields; // valid until the next row is read
    // A field is kept up to longestImportedField, marked as cut beyond it; a row of more fields than this
    // keeps the first ones and counts the rest.
    static constexpr size_t mostFields = 64;
    std::vector<bool> cut;
    qsizetype fieldCount = 0;
    std::optional<QString> problem; // what makes the row no CSV: a stray quote, an unclosed one
};

class CsvReader {
public:
    explicit CsvReader(QIODevice& input);
    // Goes on from where another look at the input left it.
    explicit CsvReader(InputBuffer input);
    // The next row, or false at the end of the text. A failed read of the input raises its EInOutError.
    bool next(CsvRow& row);
    char separator() const { return m_separator; }

private:
    void chooseSeparator();
    void endField(CsvRow& row, qsizetype start);

    InputBuffer m_input;
    bool m_started = false;
    char m_separator = ',';
    qint64 m_rows = 0;
    QByteArray m_fieldBytes; // the current row's fields one after another
    std::vector<qsizetype> m_fieldEnds;
    qsizetype m_fieldLength = 0; // of the field being read, kept or not
};
