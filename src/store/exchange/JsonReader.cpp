/*
 * Reads a JSON array straight from an InputBuffer, without building a tree. Each call of next()
 * passes the opening bracket or a comma, then fills a JsonObject field by field or passes over an
 * element that is no object. The helpers share the buffer's position: peek() chooses the branch
 * and leaves the byte in place, and for a string the caller takes the opening quote before
 * readString(). `m_started` and `m_done` tell whether next() is before, inside or past the array.
 */
#include "store/exchange/JsonReader.h"

#include <QIODevice>

#include <algorithm>

namespace {

constexpr qsizetype longestName = 256;

void appendUtf8(QByteArray& text, char32_t character) {
    text += QString::fromUcs4(&character, 1).toUtf8();
}

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

// The lower-case range covers the letters of true, false and null and the exponent's e; a byte
// outside the set, such as a comma or a bracket, ends the scalar.
bool isScalarByte(char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || byte == '-' || byte == '+' || byte == '.' ||
           byte == 'E';
}

} // namespace

JsonReader::JsonReader(QIODevice& input) : m_input(input) {}

JsonReader::JsonReader(InputBuffer input) : m_input(std::move(input)) {}

void JsonReader::malformed(const QString& what) const {
    throw Malformed{m_input.offset(), what};
}

char JsonReader::take() {
    const std::optional<char> byte = m_input.peek();
    if (!byte)
        malformed(QStringLiteral("файлът свършва по средата"));
    m_input.skip(1);
    return *byte;
}

void JsonReader::expect(char wanted, const char* what) {
    if (take() != wanted)
        malformed(QStringLiteral("очаква се %1").arg(QString::fromUtf8(what)));
}

void JsonReader::skipSpace() {
    for (std::optional<char> byte;
         (byte = m_input.peek()) && (*byte == ' ' || *byte == '\n' || *byte == '\r' || *byte == '\t');)
        m_input.skip(1);
}

// After the opening quote: the text up to the closing one, escapes undone, kept up to `longest` bytes.
void JsonReader::readString(QByteArray& text, qsizetype longest, bool* cut) {
    text.clear();
    qsizetype length = 0;
    // `length` counts all the bytes while `text` stops growing at `longest`: with 4096 allowed and
    // 4090 kept, a run of 10 adds 6 and brings `length` to 4100, which sets `*cut` at the end.
    // From then on `longest - length` is negative, hence the lower bound of 0.
    const auto keep = [&](const char* from, qsizetype count) {
        text.append(from, std::clamp<qsizetype>(longest - length, 0, count));
        length += count;
    };
    for (;;) {
        if (!m_input.peek())
            malformed(QStringLiteral("низът не е затворен"));
        bool wholeRun = false;
        // The cast keeps UTF-8 bytes from 0x80 up from counting as control characters where char
        // is signed.
        const QByteArrayView run = m_input.takeRun(
            [](char byte) { return byte != '"' && byte != '\\' && static_cast<unsigned char>(byte) >= 0x20; },
            &wholeRun);
        // Copied before the next read, as a refill may move the bytes `run` points at.
        keep(run.data(), run.size());
        // The held bytes ran out before a quote or a backslash; the peek() above reads more and
        // the text goes on.
        if (wholeRun)
            continue;
        const char byte = take();
        if (byte == '"')
            break;
        if (byte != '\\')
            malformed(QStringLiteral("управляващ знак в низ"));
        const char escaped = take();
        static constexpr std::pair<char, char> simple[] = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
                                                           {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'}};
        const auto found = std::find_if(std::begin(simple), std::end(simple),
                                        [escaped](const auto& pair) { return pair.first == escaped; });
        if (found != std::end(simple)) {
            keep(&found->second, 1);
            continue;
        }
        if (escaped != 'u')
            malformed(QStringLiteral("непознато \\%1 в низ").arg(QLatin1Char(escaped)));
        // Four digits, the highest first: 041F goes 0, 4, 0x41, 0x41f.
        const auto unit = [this] {
            char32_t value = 0;
            for (int digit = 0; digit < 4; ++digit) {
                const int part = hexValue(take());
                if (part < 0)
                    malformed(QStringLiteral("\\u без четири шестнадесетични цифри"));
                value = value << 4 | char32_t(part);
            }
            return value;
        };
        char32_t character = unit();
        // A surrogate pair is one character; a lone surrogate is none, and the check names it as U+FFFD.
        if (character >= 0xd800 && character < 0xdc00 && m_input.peek() == '\\') {
            m_input.skip(1);
            expect('u', "\\u");
            // For D83D DE00 the sum below is 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
            const char32_t low = unit();
            character =
                low >= 0xdc00 && low < 0xe000 ? 0x10000 + ((character - 0xd800) << 10) + (low - 0xdc00) : 0xfffd;
        } else if (character >= 0xd800 && character < 0xe000) {
            character = 0xfffd;
        }
        QByteArray utf8;
        appendUtf8(utf8, character);
        keep(utf8.constData(), utf8.size());
    }
    *cut = length > longest;
}

// A number, true, false or null, as written; null as empty text.
void JsonReader::readScalar(QByteArray& text) {
    text.clear();
    for (std::optional<char> byte; (byte = m_input.peek()) && isScalarByte(*byte) && text.size() < longestName;) {
        text += *byte;
        m_input.skip(1);
    }
    // `null` is emptied here and passes, while text that is empty because no scalar byte stood
    // here goes on to the error. So a normal return has taken at least one byte, and skipValue()
    // cannot loop in place.
    if (text == "null")
        text.clear();
    else if (text != "true" && text != "false" &&
             (text.isEmpty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))))
        malformed(QStringLiteral("очаква се стойност"));
}

// An array or an object inside an element, passed over whole.
void JsonReader::skipValue() {
    QByteArray ignored;
    bool cut = false;
    // Nesting is counted, not recursed into, so depth takes no stack: [1,{"a":2}] goes 1, 2, 1, 0
    // and stops. Strings are read whole, so brackets inside them do not count. A lone string or
    // scalar ends after one turn, at depth 0.
    qint64 depth = 0;
    do {
        skipSpace();
        const std::optional<char> byte = m_input.peek();
        if (!byte)
            malformed(QStringLiteral("файлът свършва по средата"));
        if (*byte == '"') {
            m_input.skip(1);
            readString(ignored, 0, &cut);
        } else if (*byte == '[' || *byte == '{') {
            m_input.skip(1);
            ++depth;
        } else if (*byte == ']' || *byte == '}') {
            m_input.skip(1);
            --depth;
        } else if (*byte == ',' || *byte == ':') {
            m_input.skip(1);
        } else {
            readScalar(ignored);
        }
    } while (depth > 0);
}

void JsonReader::expectEnd() {
    skipSpace();
    // Looking for one more byte also brings the input to its end, where InputBuffer checks that a
    // regular file did not change.
    if (m_input.peek())
        malformed(QStringLiteral("текст след края на масива"));
}

bool JsonReader::next(JsonObject& object) {
    if (m_done)
        return false;
    skipSpace();
    if (!m_started) {
        m_started = true;
        m_input.skipByteOrderMark();
        skipSpace();
        expect('[', "масив от обекти, по един за заем: [");
        skipSpace();
    } else if (m_input.peek() != ']') {
        expect(',', ", или ]");
        skipSpace();
    }
    if (m_input.peek() == ']') {
        m_input.skip(1);
        m_done = true;
        expectEnd();
        return false;
    }
    // A fresh object, so that nothing of the caller's last element stays in it. Elements that are
    // no objects are numbered too.
    object = JsonObject();
    object.number = ++m_elements;
    if (m_input.peek() != '{') {
        object.isObject = false;
        skipValue();
        return true;
    }
    m_input.skip(1);
    skipSpace();
    if (m_input.peek() == '}') {
        m_input.skip(1);
        return true;
    }
    for (;;) {
        skipSpace();
        expect('"', "име на поле");
        JsonField field;
        bool nameCut = false;
        readString(field.name, longestName, &nameCut);
        skipSpace();
        expect(':', ":");
        skipSpace();
        // At the end of the input `start` is empty and matches neither branch, so readScalar()
        // raises the error.
        const std::optional<char> start = m_input.peek();
        if (start == '"') {
            m_input.skip(1);
            readString(field.value, longestImportedField, &field.cut);
        } else if (start == '[' || start == '{') {
            field.nested = true;
            skipValue();
        } else {
            readScalar(field.value);
        }
        // A 65th field is still read and counted, so `fieldCount` can exceed `fields.size()`.
        if (++object.fieldCount <= qsizetype(JsonObject::mostFields))
            object.fields.push_back(std::move(field));
        skipSpace();
        const char after = take();
        if (after == '}')
            return true;
        if (after != ',')
            malformed(QStringLiteral("очаква се , или }"));
    }
}
