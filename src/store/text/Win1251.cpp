#include "store/text/Win1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>

namespace {

constexpr auto codecName = "windows-1251";

} // namespace

// Making a converter looks the code page up by name, which costs far more than converting a name; the
// code page keeps no state between texts, so one converter of each kind serves every conversion.
QByteArray toWin1251(const QString& text) {
    thread_local QStringEncoder encoder(codecName);
    return encoder.encode(text);
}

namespace {

// The code page gives every byte one character of its own, so a table of 256 decodes any text: lists of a
// hundred thousand names are decoded at once.
std::array<char16_t, 256> decodingTable() {
    std::array<char16_t, 256> table{};
    QStringDecoder decoder(codecName);
    for (int byte = 0; byte < 256; ++byte) {
        const QString character = decoder.decode(QByteArrayView(QByteArray(1, static_cast<char>(byte))));
        table[size_t(byte)] = character.size() == 1 ? character[0].unicode() : char16_t(QChar::ReplacementCharacter);
    }
    return table;
}

} // namespace

QString fromWin1251(QByteArrayView bytes) {
    static const std::array<char16_t, 256> table = decodingTable();
    QString text(bytes.size(), Qt::Uninitialized);
    std::transform(bytes.begin(), bytes.end(), reinterpret_cast<char16_t*>(text.data()),
                   [](char byte) { return table[static_cast<unsigned char>(byte)]; });
    return text;
}

// A converter of its own: the error mark would otherwise stay from an earlier text.
bool isWin1251Encodable(const QString& text) {
    QStringEncoder checker(codecName);
    const QByteArray ignored = checker.encode(text);
    return !checker.hasError();
}

namespace {

// The highest character the code page holds is "™" (U+2122); below that, a table tells each one's byte.
constexpr char32_t beyondTheCodePage = 0x2123;
constexpr qint16 noByte = -1;

std::array<qint16, beyondTheCodePage> encodingTable() {
    std::array<qint16, beyondTheCodePage> table;
    table.fill(noByte);
    for (int byte = 0; byte < 256; ++byte) {
        const char single = char(byte);
        const QString character = fromWin1251(QByteArrayView(&single, 1));
        if (character.front() != QChar::ReplacementCharacter && character.front().unicode() < beyondTheCodePage)
            table[character.front().unicode()] = qint16(byte);
    }
    return table;
}

// The next character of `utf8` from `at`, moving `at` past it; nothing for a byte sequence UTF-8 forbids
// (overlong forms, surrogates, beyond U+10FFFF).
std::optional<char32_t> nextCharacter(QByteArrayView utf8, qsizetype& at) {
    const auto lead = static_cast<unsigned char>(utf8[at++]);
    if (lead < 0x80)
        return lead;
    const int extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
    if (extra == 0 || lead > 0xf4 || at + extra > utf8.size())
        return std::nullopt;
    char32_t character = lead & (0x3f >> extra);
    for (int i = 0; i < extra; ++i) {
        const auto follower = static_cast<unsigned char>(utf8[at++]);
        if ((follower & 0xc0) != 0x80)
            return std::nullopt;
        character = character << 6 | (follower & 0x3f);
    }
    static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (character < least[extra] || character > 0x10ffff || (character >= 0xd800 && character < 0xe000))
        return std::nullopt;
    return character;
}

Win1251Conversion convertAsWritten(QByteArrayView utf8, QByteArray& out) {
    static const std::array<qint16, beyondTheCodePage> table = encodingTable();
    out.resize(utf8.size()); // never more bytes than UTF-8 takes
    char* const bytes = out.data();
    qsizetype written = 0;
    for (qsizetype at = 0; at < utf8.size();) {
        const std::optional<char32_t> character = nextCharacter(utf8, at);
        if (!character)
            return {false, std::nullopt};
        const qint16 byte = *character < beyondTheCodePage ? table[*character] : noByte;
        if (byte == noByte)
            return {false, *character};
        bytes[written++] = char(byte);
    }
    out.truncate(written);
    return {};
}

} // namespace

Win1251Conversion utf8ToWin1251(QByteArrayView utf8, QByteArray& out) {
    const Win1251Conversion converted = convertAsWritten(utf8, out);
    if (converted.ok || !converted.unfit)
        return converted;
    // A letter written as its base and a combining mark (й as и and U+0306) is the code page's once composed.
    const QByteArray composed = QString::fromUtf8(utf8).normalized(QString::NormalizationForm_C).toUtf8();
    return composed == utf8 ? converted : convertAsWritten(composed, out);
}
