/*
 * Stores texts end to end in m_bytes and numbers them by position: text n lies between m_starts[n]
 * and m_starts[n + 1], which is why m_starts begins with a 0. Lookups go through m_slots, an
 * open-addressed table probed one slot after another, whose entries lead back to the stored bytes
 * for the final comparison. While there is no table, find compares the texts in turn and append
 * only stores.
 */
#include "store/text/TextNumbers.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

quint64 mixed(quint64 value) {
    value ^= value >> 31;
    value *= 0x94D049BB133111EBull;
    return value ^ (value >> 29);
}

// The slot a hash starts from comes from its low half, the mark kept in the slot from its high half.
quint64 markOf(size_t hash) {
    return quint64(hash) >> 32;
}

} // namespace

// Eight bytes at a time, each word stirred into the state: names of a few words take a few steps.
size_t TextNumbers::hashOf(QByteArrayView text) {
    // The size goes into the state because the last bytes are padded with zeros: "a" and "a"
    // followed by a zero byte would otherwise hash alike.
    quint64 state = 0x9E3779B97F4A7C15ull ^ quint64(text.size());
    qsizetype at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        quint64 word = 0;
        std::memcpy(&word, text.data() + at, 8);
        state = mixed(state ^ word) * 0xBF58476D1CE4E5B9ull;
    }
    quint64 rest = 0;
    if (at < text.size()) // an empty text may have no bytes at all to copy from
        std::memcpy(&rest, text.data() + at, size_t(text.size() - at));
    return size_t(mixed(state ^ rest ^ (rest << 7)));
}

// Needs a number of slots that is a power of two, for the mask, and a free slot, for the loop to
// end when the text is absent. With 64 slots the mask is 63, and slot 63 is followed by slot 0.
size_t TextNumbers::slotOf(QByteArrayView text, size_t hash) const {
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const quint64 entry = m_slots[slot];
        // The marks are compared first, so a text's bytes are read only when the high halves
        // agree. Storing the number + 1 keeps text 0 with a zero mark apart from a free slot.
        if (entry == 0 || (entry >> 32 == markOf(hash) && this->text(quint32(entry) - 1) == text))
            return slot;
    }
}

std::optional<quint32> TextNumbers::find(QByteArrayView text, size_t hash) const {
    if (m_slots.empty())
        return findByReading(text);
    const quint64 entry = m_slots[slotOf(text, hash)];
    return entry == 0 ? std::nullopt : std::optional(quint32(entry) - 1);
}

// Does not look for the text first: one added twice is stored twice, and its slot then gives the
// later number. `text` must not view m_bytes, which the insertion may move.
quint32 TextNumbers::add(QByteArrayView text, size_t hash) {
    // With 64 slots the 32nd text still fits (64 > 64 is false), and the 33rd doubles them to 128.
    if ((size() + 1) * 2 > m_slots.size())
        rehash(std::max<size_t>(64, m_slots.size() * 2));
    const quint32 number = size();
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_starts.push_back(quint32(m_bytes.size()));
    m_slots[slotOf(text, hash)] = (markOf(hash) << 32) | (number + 1);
    return number;
}

quint32 TextNumbers::append(QByteArrayView text) {
    if (!m_slots.empty()) {
        const size_t hash = hashOf(text);
        const std::optional<quint32> was = find(text, hash);
        return was ? *was : add(text, hash);
    }
    const quint32 number = size();
    // Vectors shrunk to fit are full, and would otherwise grow by the library's own step. With
    // 8000 bytes held, 10 more make room for 9000.
    makeRoomFor(m_bytes, size_t(text.size()));
    makeRoomFor(m_starts, 1);
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_starts.push_back(quint32(m_bytes.size()));
    return number;
}

// Gives the lowest number when append has stored the same text more than once.
std::optional<quint32> TextNumbers::findByReading(QByteArrayView text) const {
    for (quint32 number = 0; number < size(); ++number)
        if (this->text(number) == text)
            return number;
    return std::nullopt;
}

void TextNumbers::prefetchSlot(size_t hash) const {
    if (!m_slots.empty())
        __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]);
}

void TextNumbers::prefetchText(size_t hash) const {
    if (m_slots.empty())
        return;
    const quint64 entry = m_slots[hash & (m_slots.size() - 1)];
    // Only a hint: after a collision this slot may belong to another text, and the lookup then
    // goes on to the next slots.
    if (entry != 0)
        __builtin_prefetch(m_bytes.data() + m_starts[quint32(entry) - 1]);
}

// Both figures are totals that include the texts already held. For 100 texts, 202 is rounded up to
// 256 slots.
void TextNumbers::reserve(qsizetype count, qsizetype bytes) {
    const size_t slotCount = std::bit_ceil(size_t(count) * 2 + 2);
    if (slotCount > m_slots.size())
        rehash(slotCount);
    m_bytes.reserve(size_t(bytes));
    m_starts.reserve(size_t(count) + 1);
}

void TextNumbers::shrinkToFit() {
    m_bytes.shrink_to_fit();
    m_starts.shrink_to_fit();
}

void TextNumbers::keepTextsOnly() {
    m_slots.clear();
    m_slots.shrink_to_fit();
    shrinkToFit();
}

void TextNumbers::addNew(const std::vector<QByteArrayView>& texts) {
    thread_local std::vector<size_t> hashes;
    hashes.clear();
    for (const QByteArrayView text : texts) {
        hashes.push_back(hashOf(text));
        prefetchSlot(hashes.back());
    }
    addNew(texts, hashes);
}

void TextNumbers::addNew(const std::vector<QByteArrayView>& texts, const std::vector<size_t>& hashes) {
    // Separate passes, because prefetchText itself reads the slot that prefetchSlot asked for.
    for (const size_t hash : hashes)
        prefetchSlot(hash);
    for (const size_t hash : hashes)
        prefetchText(hash);
    for (size_t i = 0; i < texts.size(); ++i) {
        // Looked up just before adding, so a text that comes twice in the list is added once.
        if (!find(texts[i], hashes[i]))
            add(texts[i], hashes[i]);
    }
}

// Every text hashed again into `slotCount` slots.
void TextNumbers::rehash(size_t slotCount) {
    m_slots.assign(slotCount, 0);
    for (quint32 number = 0; number < size(); ++number) {
        // A slot keeps only the high half of a hash, while its place comes from the low half, so
        // the hash is made again from the bytes.
        const size_t hash = hashOf(text(number));
        m_slots[slotOf(text(number), hash)] = (markOf(hash) << 32) | (number + 1);
    }
}
