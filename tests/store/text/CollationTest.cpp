#include "store/text/Collation.h"
#include "store/text/Win1251.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <algorithm>
#include <numeric>
#include <random>

namespace {

struct CollationCase {
    const char* locale;
    Qt::CaseSensitivity caseSensitivity;
};

class CollationTest : public testing::TestWithParam<CollationCase> {
protected:
    QCollator collator() const {
        QCollator made{QLocale(QString::fromLatin1(GetParam().locale))};
        made.setCaseSensitivity(GetParam().caseSensitivity);
        return made;
    }

    // The order the collator gives the decoded texts, equal ones in their given order.
    std::vector<quint32> collatorOrder(const std::vector<QByteArray>& texts) const {
        const QCollator made = collator();
        std::vector<QString> decoded;
        for (const QByteArray& text : texts)
            decoded.push_back(fromWin1251(text));
        std::vector<quint32> order(texts.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](quint32 a, quint32 b) { return made.compare(decoded[a], decoded[b]) < 0; });
        return order;
    }

    void expectSameOrder(const std::vector<QByteArray>& texts) const {
        const std::vector<QByteArrayView> views(texts.begin(), texts.end());
        const std::vector<quint32> expected = collatorOrder(texts);
        const std::vector<quint32> found = Win1251Collation(collator()).order(views);
        ASSERT_EQ(found.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(found[i], expected[i]) << "at " << i << ": " << fromWin1251(texts[found[i]]).toStdString()
                                             << " in place of " << fromWin1251(texts[expected[i]]).toStdString();
        }
    }
};

// Every text of one or two bytes: a pair the collator reads as one letter, a byte it reads as two, a byte
// it ignores, each shows here.
TEST_P(CollationTest, EveryTextOfTwoBytesSortsAsTheCollatorSortsIt) {
    std::vector<QByteArray> texts{QByteArray()};
    for (int first = 0; first < 256; ++first) {
        texts.push_back(QByteArray(1, char(first)));
        for (int second = 0; second < 256; ++second)
            texts.push_back(QByteArray(1, char(first)) + char(second));
    }
    expectSameOrder(texts);
}

// Longer texts that agree at the start, differ in accents or case only, or differ late.
TEST_P(CollationTest, NamesAndTitlesSortAsTheCollatorSortsThem) {
    const QByteArray letters = toWin1251(QStringLiteral("аАбеЕёЁиИйЙьъЪяЯ eEéЇїіІ.,-…№™'«»0912 "));
    std::mt19937 random(2026);
    std::vector<QByteArray> texts;
    for (int i = 0; i < 20000; ++i) {
        QByteArray text = i % 3 == 0 ? toWin1251(QStringLiteral("Заглавие 1")) : QByteArray();
        const int length = int(random() % 14);
        for (int j = 0; j < length; ++j)
            text += random() % 8 == 0 ? char(random() % 256) : letters[qsizetype(random() % letters.size())];
        texts.push_back(text);
    }
    expectSameOrder(texts);
}

// Pairs where a byte is read as more than one letter, letters differ only in accents or case, or a text
// is empty.
TEST_P(CollationTest, PairsSortAsTheCollatorSortsThem) {
    const char* const pairs[][2] = {{"Иван", "иван"}, {"еа", "ёб"}, {"ёа", "еб"}, {"…а", ".я"}, {"№", "No"},
                                    {"Nя", "№а"},     {"", "а"},    {"a", "а"},   {"б", "аб"}};
    for (const auto& [a, b] : pairs) {
        for (const auto& [first, second] : {std::pair(a, b), std::pair(b, a)})
            expectSameOrder({toWin1251(QString::fromUtf8(first)), toWin1251(QString::fromUtf8(second))});
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, CollationTest,
                         testing::Values(CollationCase{"bg_BG", Qt::CaseSensitive},
                                         CollationCase{"bg_BG", Qt::CaseInsensitive},
                                         CollationCase{"en_US", Qt::CaseSensitive},
                                         CollationCase{"C", Qt::CaseSensitive},
                                         CollationCase{"C", Qt::CaseInsensitive}),
                         [](const testing::TestParamInfo<CollationCase>& info) {
                             return std::string(info.param.locale) +
                                    (info.param.caseSensitivity == Qt::CaseSensitive ? "_CaseSensitive" : "_Caseless");
                         });

} // namespace
