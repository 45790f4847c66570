/*
 * Checks the lowering of Windows-1251 bytes against written-out letter pairs and against Qt's
 * Unicode lowering, then the caseless equality and search over the same bytes.
 */
#include "store/text/TextLower.h"
#include "Fixtures.h"
#include "store/text/Win1251.h"

#include <gtest/gtest.h>

namespace {

TEST(TextLower, LowersEveryCapitalOfTheCodePage) {
    const QByteArray capitals = cp1251("ABCXYZАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЁЂЃЄЅІЇЈЉЊЋЌЎЏҐ");
    const QByteArray smalls = cp1251("abcxyzабвгдежзийклмнопрстуфхцчшщъыьэюяёђѓєѕіїјљњћќўџґ");
    EXPECT_EQ(TextLower(capitals), smalls);
    EXPECT_EQ(TextLower(smalls), smalls);
}

TEST(TextLower, LeavesEveryOtherByteAlone) {
    for (int byte = 0; byte < 256; ++byte) {
        const QByteArray one(1, char(byte));
        const QString character = fromWin1251(one);
        // Qt decides which bytes have no smaller form; the capitals it does lower are left to the
        // test above.
        if (character.toLower() == character) {
            EXPECT_EQ(TextLower(one), one) << "byte " << byte;
        }
    }
    EXPECT_EQ(TextLower("a|B 1\x98"), QByteArray("a|b 1\x98"));
}

TEST(TextLower, CaselessComparisons) {
    EXPECT_TRUE(equalsIgnoringCase(cp1251("ИВАН"), cp1251("иван")));
    EXPECT_FALSE(equalsIgnoringCase(cp1251("Иван"), cp1251("Ивана")));
    // The text sought is handed over already lowered.
    EXPECT_TRUE(containsIgnoringCase(cp1251("Автомат"), TextLower(cp1251("МАТ"))));
    // An empty text is found nowhere, unlike with QByteArray::contains.
    EXPECT_FALSE(containsIgnoringCase(cp1251("Автомат"), QByteArray()));
}

} // namespace
