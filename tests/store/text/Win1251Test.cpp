/*
 * Compares the decoder with Qt's own windows-1251 decoder over all 256 bytes, then checks the way
 * there and back and which characters have no byte.
 */
#include "store/text/Win1251.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

namespace {

TEST(Win1251, DecodesEveryByteAsTheCodePageDoes) {
    QByteArray everyByte;
    for (int byte = 255; byte >= 0; --byte)
        everyByte += static_cast<char>(byte);
    EXPECT_EQ(fromWin1251(everyByte), QStringDecoder("windows-1251").decode(everyByte));
    EXPECT_EQ(fromWin1251(QByteArrayView()), QString());
}

TEST(Win1251, RoundTripAndCharactersWithoutAForm) {
    EXPECT_EQ(fromWin1251(cp1251("Книга|Пари")), QString::fromUtf8("Книга|Пари"));
    EXPECT_TRUE(isWin1251Encodable(QString::fromUtf8("Ёж № €")));
    // Being Cyrillic is not enough: U+045D has no place in the code page.
    EXPECT_FALSE(isWin1251Encodable(QString::fromUtf8("ѝ")));
    EXPECT_FALSE(isWin1251Encodable(QString::fromUtf8("日")));
}

} // namespace
