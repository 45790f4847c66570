/*
 * Lowers and compares Windows-1251 bytes through one table of 256 entries, without making a
 * Unicode string of any text. The table is made through the converters of Win1251.h at the first
 * call that needs it and only read afterwards. equalsIgnoringCase lowers both sides as it goes,
 * while the search and the prefix test lower the text alone, so a capital left in their second
 * argument matches nothing.
 */
#include "store/text/TextLower.h"

#include "store/text/Win1251.h"

#include <algorithm>
#include <array>

namespace {

// Derived once from Qt's Unicode case mapping, so every letter the code page holds is covered.
std::array<unsigned char, 256> makeLowerTable() {
    std::array<unsigned char, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[byte] = static_cast<unsigned char>(byte);
        const QString character = fromWin1251(QByteArray(1, static_cast<char>(byte)));
        const QString lower = character.toLower();
        // For 0xC0 (А, U+0410) the small letter is U+0430, which encodes to 0xE0. A letter whose
        // small form the code page lacks keeps its own byte.
        if (lower == character || !isWin1251Encodable(lower))
            continue;
        const QByteArray encoded = toWin1251(lower);
        if (encoded.size() == 1)
            table[byte] = static_cast<unsigned char>(encoded[0]);
    }
    return table;
}

const std::array<unsigned char, 256>& lowerTable() {
    static const auto table = makeLowerTable();
    return table;
}

bool equalLowered(const char* a, const char* b, qsizetype length) {
    const auto& table = lowerTable();
    for (qsizetype i = 0; i < length; ++i) {
        // char may be signed, and Cyrillic bytes from 0xC0 up would then be negative indexes.
        if (table[static_cast<unsigned char>(a[i])] != table[static_cast<unsigned char>(b[i])])
            return false;
    }
    return true;
}

// Compares a byte of a text with a byte already in small letters.
auto equalsLoweredByte() {
    // The order of the parameters matters: std::search and std::equal pass the text's byte first
    // and the lowered one second.
    return [&table = lowerTable()](char c, char lowered) {
        return table[static_cast<unsigned char>(c)] == static_cast<unsigned char>(lowered);
    };
}

} // namespace

QByteArrayView TextLower(QByteArrayView text, char* buffer) {
    const auto& table = lowerTable();
    std::transform(text.begin(), text.end(), buffer,
                   [&table](char c) { return static_cast<char>(table[static_cast<unsigned char>(c)]); });
    return QByteArrayView(buffer, text.size());
}

QByteArray TextLower(QByteArrayView text) {
    QByteArray lowered(text.size(), Qt::Uninitialized);
    TextLower(text, lowered.data());
    return lowered;
}

bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && equalLowered(a.data(), b.data(), a.size());
}

bool containsIgnoringCase(QByteArrayView haystack, QByteArrayView loweredNeedle) {
    const auto found =
        std::search(haystack.begin(), haystack.end(), loweredNeedle.begin(), loweredNeedle.end(), equalsLoweredByte());
    // std::search finds an empty needle at the beginning of any text, so emptiness is tested
    // apart: an empty needle is in no text.
    return !loweredNeedle.isEmpty() && found != haystack.end();
}

bool startsWithIgnoringCase(QByteArrayView text, QByteArrayView loweredPrefix) {
    // The sizes come first, as the end of the compared range would otherwise lie past the text. An
    // empty prefix, unlike an empty needle, matches.
    return text.size() >= loweredPrefix.size() &&
           std::equal(text.begin(), text.begin() + loweredPrefix.size(), loweredPrefix.begin(), equalsLoweredByte());
}
