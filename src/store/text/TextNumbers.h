#pragma once

#include <QByteArrayView>

#include <algorithm>
#include <optional>
#include <vector>

// Room for `more` items beyond those `items` holds, grown by an eighth at least when it is short: items added
// a few at a time then cost a copy of the rest only now and then, and at most an eighth more room is held.
template <typename Items> void makeRoomFor(Items& items, size_t more) {
    if (items.size() + more > items.capacity())
        items.reserve(items.size() + std::max(more, items.size() / 8));
}

// Texts numbered in the order first added, found through one flat table of hashes: a lookup for each of
// a million records touches two places in memory, where a tree of nodes would touch many. The table is
// made with the first text added.
class TextNumbers {
public:
    static size_t hashOf(QByteArrayView text);
    std::optional<quint32> find(QByteArrayView text) const { return find(text, hashOf(text)); }
    std::optional<quint32> find(QByteArrayView text, size_t hash) const;
    // Numbers a text not added before.
    quint32 add(QByteArrayView text) { return add(text, hashOf(text)); }
    quint32 add(QByteArrayView text, size_t hash);
    // The number of a text added later to texts kept with keepTextsOnly, only read by number from then on: it
    // is not looked up, so that no table of hashes is made again, and a text met again gets a number of its
    // own. With the table kept, the number it has, or a new one.
    quint32 append(QByteArrayView text);
    // Room for `count` texts of `bytes` bytes in all, so that adding them never makes the table over.
    void reserve(qsizetype count, qsizetype bytes);
    // Gives back the room kept for texts still to come, once every text is added.
    void shrinkToFit();
    // Gives back that room and the table of hashes too, for texts that are only read by number from then on:
    // a lookup then compares the texts one after another, and the next text added makes the table again.
    void keepTextsOnly();
    // Adds each text not added before, in order, asking first for the memory that every lookup of them
    // will read, so that the waits for it overlap.
    void addNew(const std::vector<QByteArrayView>& texts);
    // The same with their hashes, made before.
    void addNew(const std::vector<QByteArrayView>& texts, const std::vector<size_t>& hashes);
    // Asks the processor for what a lookup of `hash` reads first, and, once that is there, next.
    void prefetchSlot(size_t hash) const;
    void prefetchText(size_t hash) const;
    quint32 size() const { return quint32(m_starts.size() - 1); }
    size_t bytes() const { return m_bytes.size(); } // of all the texts
    QByteArrayView text(quint32 number) const {
        return QByteArrayView(m_bytes.data() + m_starts[number], m_starts[number + 1] - m_starts[number]);
    }

private:
    size_t slotOf(QByteArrayView text, size_t hash) const;
    std::optional<quint32> findByReading(QByteArrayView text) const;
    void rehash(size_t slotCount);

    std::vector<quint64> m_slots; // a text's hash in the high half, its number + 1 in the low; 0 when free
    std::vector<char> m_bytes;    // the texts one after another
    std::vector<quint32> m_starts{0};
};
