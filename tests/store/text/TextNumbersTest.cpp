#include "store/text/TextNumbers.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <vector>

namespace {

// Many texts make the table grow several times; each keeps its number, and a text never added is not found,
// nor one that differs from an added one in its last byte or its length.
TEST(TextNumbers, FindsEveryTextAddedAcrossGrowth) {
    TextNumbers numbers;
    constexpr quint32 count = 20000;
    for (quint32 i = 0; i < count; ++i)
        EXPECT_EQ(numbers.add(QByteArray::number(i * 7)), i);
    EXPECT_EQ(numbers.add(QByteArrayView()), count);
    for (quint32 i = 0; i < count; ++i) {
        EXPECT_EQ(numbers.find(QByteArray::number(i * 7)), std::optional(i));
        EXPECT_EQ(numbers.text(i), QByteArray::number(i * 7));
    }
    EXPECT_EQ(numbers.find(QByteArrayView()), std::optional(count));
    EXPECT_FALSE(numbers.find("8"));
    EXPECT_FALSE(numbers.find("70 "));
    EXPECT_FALSE(numbers.find("7000000"));
}

// Texts added together keep the order they come in; one met again, in the same batch or a later one, keeps
// its first number; a reserved table grows again when more come than reserved.
TEST(TextNumbers, AddsNewTextsOfABatchInOrder) {
    TextNumbers numbers;
    numbers.reserve(3, 10);
    const std::vector<QByteArray> texts = {"b", "a", "b", "c", "a", "d", "e", "f", "g"};
    numbers.addNew(std::vector<QByteArrayView>(texts.begin(), texts.begin() + 5));
    numbers.addNew(std::vector<QByteArrayView>(texts.begin() + 3, texts.end()));
    ASSERT_EQ(numbers.size(), 7u);
    for (const auto& [text, number] : std::vector<std::pair<QByteArray, quint32>>{
             {"b", 0}, {"a", 1}, {"c", 2}, {"d", 3}, {"e", 4}, {"f", 5}, {"g", 6}})
        EXPECT_EQ(numbers.find(text), std::optional(number)) << text.constData();
}

// Without its table of hashes a table still finds each text by its number, and the next text added makes the
// table again.
TEST(TextNumbers, KeepsItsNumbersWhenKeptAsTextsOnly) {
    TextNumbers numbers;
    for (const char* text : {"b", "a", "", "c"})
        numbers.add(text);
    numbers.keepTextsOnly();
    for (const auto& [text, number] :
         std::vector<std::pair<QByteArray, quint32>>{{"b", 0}, {"a", 1}, {"", 2}, {"c", 3}}) {
        EXPECT_EQ(numbers.find(text), std::optional(number)) << text.constData();
        EXPECT_EQ(numbers.text(number), text);
    }
    EXPECT_FALSE(numbers.find("d"));
    EXPECT_EQ(numbers.add("d"), 4u);
    EXPECT_EQ(numbers.find("d"), std::optional(4u));
    EXPECT_EQ(numbers.find("a"), std::optional(1u));
}

} // namespace
