#include "store/Win1251.h"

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
