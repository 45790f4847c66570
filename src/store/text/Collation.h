#pragma once

// Sorting Windows-1251 texts in the order a QCollator gives their decoded texts, asking the collator only
// where a cheaper order cannot tell. A collator compares whole texts letter by letter first (ignoring
// accents and case), and looks at accents and case only between texts that are equal that way. So each
// byte gets the rank of its letter in that first comparison, learnt once from the collator; texts whose
// ranks differ are in the order of their ranks, and only texts with equal ranks go to the collator.

#include <QByteArrayView>
#include <QCollator>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class Win1251Collation {
public:
    explicit Win1251Collation(const QCollator& collator);

    // The positions of `texts` in the collator's order; texts it finds equal keep their given order.
    std::vector<quint32> order(const std::vector<QByteArrayView>& texts) const;
    // The same for `count` texts that `textAt` gives by position, for texts that are not in one list.
    using TextAt = std::function<QByteArrayView(quint32 position)>;
    std::vector<quint32> order(quint32 count, const TextAt& textAt) const;

private:
    // Whether every byte of the text has a rank.
    bool hasRanks(QByteArrayView text) const;
    void learnRanks();
    void leaveUnrankableToTheCollator(const std::array<QChar, 256>& decoded, const std::vector<int>& letters);

    QCollator m_collator;
    // 0: ignored by the collator; `uncertain`: a byte that the collator reads as more than one letter (an
    // ellipsis as three dots, "№" as "No") or as one with the byte before it ("·" after "l"); else the
    // rank of its letter.
    std::array<quint8, 256> m_rank{};
    static constexpr quint8 uncertain = 255;
};

// The collation of the current locale, made once per locale and letter case rule.
const Win1251Collation& localeCollation(Qt::CaseSensitivity caseSensitivity);
