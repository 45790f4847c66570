#include "store/text/Collation.h"

#include "store/text/TextLower.h"
#include "store/text/Win1251.h"

#include <QLocale>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

struct Entry {
    quint64 chunk;
    quint32 text;
    bool more; // whether the text has ranks past its chunk
};

// Sorts by chunk, entries with equal chunks keeping their order: a byte of the chunks at a time from the
// lowest, passing over the bytes that every entry shares. A short range is not worth the counting.
void sortByChunk(Entry* first, Entry* last) {
    const size_t count = size_t(last - first);
    if (count < 256) {
        std::stable_sort(first, last, [](const Entry& a, const Entry& b) { return a.chunk < b.chunk; });
        return;
    }
    constexpr int bytes = sizeof(quint64);
    const auto byteOf = [](const Entry& entry, int byte) { return size_t(entry.chunk >> (8 * byte)) & 0xFF; };
    std::array<std::array<size_t, 256>, bytes> counts{};
    for (const Entry* entry = first; entry != last; ++entry) {
        for (int byte = 0; byte < bytes; ++byte)
            ++counts[size_t(byte)][byteOf(*entry, byte)];
    }
    std::vector<Entry> buffer(count);
    Entry* from = first;
    Entry* to = buffer.data();
    for (int byte = 0; byte < bytes; ++byte) {
        std::array<size_t, 256>& places = counts[size_t(byte)];
        if (places[byteOf(*from, byte)] == count)
            continue;
        size_t place = 0;
        for (size_t& counted : places)
            place += std::exchange(counted, place);
        for (const Entry* entry = from; entry != from + count; ++entry)
            to[places[byteOf(*entry, byte)]++] = *entry;
        std::swap(from, to);
    }
    if (from != first)
        std::copy(from, from + count, first);
}

} // namespace

Win1251Collation::Win1251Collation(const QCollator& collator) : m_collator(collator) {
    learnRanks();
}

// Bytes the collator ignores rank 0. The others are put in the collator's order, and two neighbours share a
// letter when a text starting with the first sorts after one starting with the second as soon as what
// follows differs: "ея" after "ёа", but "дя" before "еа".
void Win1251Collation::learnRanks() {
    std::array<QChar, 256> decoded{};
    const QString all = fromWin1251([] {
        QByteArray bytes(256, Qt::Uninitialized);
        for (int byte = 0; byte < 256; ++byte)
            bytes[byte] = char(byte);
        return bytes;
    }());
    std::copy(all.begin(), all.end(), decoded.begin());
    const QString someLetter = QStringLiteral("а");
    std::vector<int> letters;
    for (int byte = 0; byte < 256; ++byte) {
        if (m_collator.compare(QString(decoded[size_t(byte)]) + someLetter, someLetter) == 0)
            m_rank[size_t(byte)] = 0;
        else
            letters.push_back(byte);
    }
    std::stable_sort(letters.begin(), letters.end(), [&](int a, int b) {
        return m_collator.compare(QStringView(&decoded[size_t(a)], 1), QStringView(&decoded[size_t(b)], 1)) < 0;
    });
    const QChar lowest = decoded[size_t(letters.front())];
    const QChar highest = decoded[size_t(letters.back())];
    int rank = 0;
    for (size_t i = 0; i < letters.size(); ++i) {
        const QChar previous[] = {decoded[size_t(letters[std::max<size_t>(i, 1) - 1])], highest};
        const QChar letter[] = {decoded[size_t(letters[i])], lowest};
        if (i == 0 || m_collator.compare(QStringView(previous, 2), QStringView(letter, 2)) <= 0)
            ++rank;
        m_rank[size_t(letters[i])] = quint8(std::min<int>(rank, uncertain));
    }
    leaveUnrankableToTheCollator(decoded, letters);
}

// The ranks hold where each byte is one letter and no two bytes are read together as one. A byte that
// breaks that (an ellipsis read as three dots, "№" as "No", "·" ignored after "l") is found by a short text
// whose ranks tell an order that the collator does not give it; that byte is left to the collator.
void Win1251Collation::leaveUnrankableToTheCollator(const std::array<QChar, 256>& decoded,
                                                    const std::vector<int>& letters) {
    // Whether the collator puts `a` before `b` as their ranks do, where the ranks tell.
    const auto agrees = [&](std::initializer_list<int> a, std::initializer_list<int> b) {
        std::array<quint8, 3> ranksOfA{};
        std::array<quint8, 3> ranksOfB{};
        std::array<QChar, 3> textOfA{};
        std::array<QChar, 3> textOfB{};
        const auto fill = [&](std::initializer_list<int> bytes, std::array<quint8, 3>& ranks,
                              std::array<QChar, 3>& text, size_t& rankCount) {
            size_t i = 0;
            for (const int byte : bytes) {
                text[i++] = decoded[size_t(byte)];
                if (m_rank[size_t(byte)] == uncertain)
                    return false;
                if (m_rank[size_t(byte)] != 0)
                    ranks[rankCount++] = m_rank[size_t(byte)];
            }
            return true;
        };
        size_t countA = 0;
        size_t countB = 0;
        if (!fill(a, ranksOfA, textOfA, countA) || !fill(b, ranksOfB, textOfB, countB))
            return true;
        const auto rankOrder =
            std::lexicographical_compare_three_way(ranksOfA.begin(), ranksOfA.begin() + qsizetype(countA),
                                                   ranksOfB.begin(), ranksOfB.begin() + qsizetype(countB));
        if (rankOrder == 0)
            return true;
        const int order = m_collator.compare(QStringView(textOfA.data(), qsizetype(a.size())),
                                             QStringView(textOfB.data(), qsizetype(b.size())));
        return (order < 0) == (rankOrder < 0);
    };
    const int lowest = letters.front();
    const int highest = letters.back();
    for (size_t i = 1; i < letters.size(); ++i) {
        const int letter = letters[i];
        const int previous = letters[i - 1];
        if (!agrees({letter}, {previous, lowest}) || !agrees({letter}, {previous, highest}))
            m_rank[size_t(letter)] = uncertain;
    }
    for (const int first : letters) {
        for (const int second : letters) {
            if (!agrees({first, second}, {first, lowest}) || !agrees({first, second}, {first, highest}))
                m_rank[size_t(second)] = uncertain;
        }
    }
}

namespace {

// Sorts texts by their ranks, eight at a time from the start: a sort by the first eight, then each group
// that shares them by the next eight, and so on. Texts whose ranks are all equal go to `ties`. The ranks
// are read from the texts as they are needed, never kept.
class RankSort {
public:
    RankSort(const std::array<quint8, 256>& rank, const Win1251Collation::TextAt& textAt)
        : m_rank(rank), m_textAt(textAt) {}

    template <typename Ties> void sort(Entry* first, Entry* last, quint32 depth, const Ties& ties) const {
        bool allEqual = true;
        for (Entry* entry = first; entry != last; ++entry) {
            chunk(*entry, depth);
            allEqual = allEqual && entry->chunk == first->chunk;
        }
        // The entries come in the order of their texts, and texts of equal chunks keep that order; so a
        // range that shares the eight ranks (titles that all start "Заглавие") is sorted already.
        if (!allEqual)
            sortByChunk(first, last);
        for (Entry* run = first; run != last;) {
            Entry* end = std::find_if(run, last, [run](const Entry& entry) { return entry.chunk != run->chunk; });
            if (end - run > 1) {
                if (std::any_of(run, end, [](const Entry& entry) { return entry.more; }))
                    sort(run, end, depth + 1, ties);
                else
                    ties(run, end);
            }
            run = end;
        }
    }

private:
    // Puts ranks 8 × depth to 8 × depth + 7 of the entry's text into its chunk, the first in the highest
    // byte, none past the text's end, and notes whether more ranks follow them.
    void chunk(Entry& entry, quint32 depth) const {
        const QByteArrayView text = m_textAt(entry.text);
        quint64 value = 0;
        quint32 seen = 0;
        for (const char byte : text) {
            const quint8 rank = m_rank[static_cast<unsigned char>(byte)];
            if (rank == 0)
                continue;
            if (seen == depth * 8 + 8) {
                entry.chunk = value;
                entry.more = true;
                return;
            }
            if (seen++ >= depth * 8)
                value = (value << 8) | rank;
        }
        const quint32 filled = seen > depth * 8 ? seen - depth * 8 : 0;
        entry.chunk = filled == 0 ? 0 : value << (8 * (8 - filled));
        entry.more = false;
    }

    const std::array<quint8, 256>& m_rank;
    const Win1251Collation::TextAt& m_textAt;
};

} // namespace

bool Win1251Collation::hasRanks(QByteArrayView text) const {
    return std::none_of(text.begin(), text.end(),
                        [this](char byte) { return m_rank[static_cast<unsigned char>(byte)] == uncertain; });
}

std::vector<quint32> Win1251Collation::order(const std::vector<QByteArrayView>& texts) const {
    return order(quint32(texts.size()), [&texts](quint32 text) { return texts[text]; });
}

std::vector<quint32> Win1251Collation::order(quint32 count, const TextAt& textAt) const {
    std::vector<Entry> certain;
    std::vector<quint32> uncertainTexts;
    certain.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        if (hasRanks(textAt(i)))
            certain.push_back({0, i, false});
        else
            uncertainTexts.push_back(i);
    }
    // The collator's order, and the given order between texts it finds equal.
    const auto before = [&](quint32 a, const QString& textOfA, quint32 b, const QString& textOfB) {
        const int order = m_collator.compare(textOfA, textOfB);
        return order != 0 ? order < 0 : a < b;
    };
    const auto breakTies = [&](Entry* first, Entry* last) {
        // Texts that differ only in letter case are equal to a collator that ignores case.
        const QByteArrayView firstText = textAt(first->text);
        if (m_collator.caseSensitivity() == Qt::CaseInsensitive &&
            std::all_of(first + 1, last,
                        [&](const Entry& entry) { return equalsIgnoringCase(textAt(entry.text), firstText); }))
            return;
        std::vector<std::pair<quint32, QString>> tied;
        for (Entry* entry = first; entry != last; ++entry)
            tied.emplace_back(entry->text, fromWin1251(textAt(entry->text)));
        std::sort(tied.begin(), tied.end(),
                  [&](const auto& a, const auto& b) { return before(a.first, a.second, b.first, b.second); });
        for (size_t i = 0; i < tied.size(); ++i)
            first[i].text = tied[i].first;
    };
    RankSort(m_rank, textAt).sort(certain.data(), certain.data() + certain.size(), 0, breakTies);

    std::vector<quint32> sorted;
    sorted.reserve(count);
    std::vector<std::pair<quint32, QString>> left;
    for (const quint32 text : uncertainTexts)
        left.emplace_back(text, fromWin1251(textAt(text)));
    std::sort(left.begin(), left.end(),
              [&](const auto& a, const auto& b) { return before(a.first, a.second, b.first, b.second); });
    auto next = certain.begin();
    for (const auto& pair : left) {
        // Named from the pair, not bound from it: clang 15 lets no lambda capture a structured binding.
        const quint32 text = pair.first;
        const QString& decoded = pair.second;
        const auto place = std::partition_point(next, certain.end(), [&](const Entry& entry) {
            return before(entry.text, fromWin1251(textAt(entry.text)), text, decoded);
        });
        for (; next != place; ++next)
            sorted.push_back(next->text);
        sorted.push_back(text);
    }
    for (; next != certain.end(); ++next)
        sorted.push_back(next->text);
    return sorted;
}

const Win1251Collation& localeCollation(Qt::CaseSensitivity caseSensitivity) {
    static std::mutex making;
    const std::lock_guard lock(making);
    static std::map<std::pair<QString, int>, std::unique_ptr<Win1251Collation>> made;
    auto& collation = made[{QLocale().bcp47Name(), int(caseSensitivity)}];
    if (!collation) {
        QCollator collator;
        collator.setCaseSensitivity(caseSensitivity);
        collation = std::make_unique<Win1251Collation>(collator);
    }
    return *collation;
}
