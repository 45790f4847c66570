#pragma once

// A JSON array of flat objects, one a loan, read one object at a time from a stream, so that memory stays
// the same on a file of any size. Values are given as a CSV field would hold them: a string's text in UTF-8,
// a number as written, true and false as those words, null as empty text.

#include "store/exchange/InputBuffer.h"

#include <QByteArray>
#include <QString>

#include <vector>

class QIODevice;

struct JsonField {
    QByteArray name;
    QByteArray value;
    bool cut = false;    // a string longer than any field, kept only to longestImportedField
    bool nested = false; // an array or an object, passed over
};

struct JsonObject {
    static constexpr size_t mostFields = 64;
    qint64 number = 0;        // from 1
    bool isObject = true;     // false for an element of the array that is not an object, passed over
    qsizetype fieldCount = 0; // the fields beyond mostFields are counted, not kept
    std::vector<JsonField> fields;
};

class JsonReader {
public:
    explicit JsonReader(QIODevice& input);
    // Goes on from where another look at the input left it.
    explicit JsonReader(InputBuffer input);
    // The next element of the array, or false after its end. Text that is no such JSON raises Malformed, a
    // failed read of the input its EInOutError.
    bool next(JsonObject& object);

    // Not an EInOutError: the import catches it and shows it as one of the file's problems, never as itself.
    struct Malformed {
        qint64 offset; // of the byte where it stops being JSON
        QString what;
    };

private:
    [[noreturn]] void malformed(const QString& what) const;
    char take();
    void expect(char wanted, const char* what);
    void skipSpace();
    void readString(QByteArray& text, qsizetype longest, bool* cut);
    void readScalar(QByteArray& text);
    void skipValue();
    void expectEnd();

    InputBuffer m_input;
    bool m_started = false;
    bool m_done = false;
    qint64 m_elements = 0;
};
