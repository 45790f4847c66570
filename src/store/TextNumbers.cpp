/*
 * Gives texts consecutive numbers from 0 and finds them again through an open-addressed hash
 * table. A slot packs the low 32 bits of the hash above number + 1, so 0 marks a free slot. The
 * hash passed in must be hashOf's, since growing hashes by it again. Look with find before add: a
 * text added twice has its slot taken over by the second number.
 */
#include "store/TextNumbers.h"

#include <algorithm>

size_t TextNumbers::slotOf(QByteArrayView text, size_t hash) const {
    const size_t mask = m_slots.size() - 1;
    // The mask needs a power of two, which 64 doubled stays; the walk ends because add keeps at
    // least half the slots free.
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const quint64 entry = m_slots[slot];
        if (entry == 0 || (entry >> 32 == (hash & 0xFFFFFFFF) && this->text(quint32(entry) - 1) == text))
            return slot;
    }
}

std::optional<quint32> TextNumbers::find(QByteArrayView text, size_t hash) const {
    if (m_slots.empty())
        return std::nullopt;
    const quint64 entry = m_slots[slotOf(text, hash)];
    return entry == 0 ? std::nullopt : std::optional(quint32(entry) - 1);
}

quint32 TextNumbers::add(QByteArrayView text, size_t hash) {
    // With 64 slots, the 33rd text (33 * 2 = 66) doubles them first.
    if ((size() + 1) * 2 > m_slots.size())
        grow();
    const quint32 number = size();
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_starts.push_back(quint32(m_bytes.size()));
    m_slots[slotOf(text, hash)] = (quint64(hash & 0xFFFFFFFF) << 32) | (number + 1);
    return number;
}

void TextNumbers::prefetchSlot(size_t hash) const {
    if (!m_slots.empty())
        __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]);
}

void TextNumbers::prefetchText(size_t hash) const {
    if (m_slots.empty())
        return;
    const quint64 entry = m_slots[hash & (m_slots.size() - 1)];
    if (entry != 0)
        __builtin_prefetch(m_bytes.data() + m_starts[quint32(entry) - 1]);
}

// Twice the slots, every text hashed into them again.
void TextNumbers::grow() {
    m_slots.assign(std::max<size_t>(64, m_slots.size() * 2), 0);
    for (quint32 number = 0; number < size(); ++number) {
        const size_t hash = hashOf(text(number));
        m_slots[slotOf(text(number), hash)] = (quint64(hash & 0xFFFFFFFF) << 32) | (number + 1);
    }
}
