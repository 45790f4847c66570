#pragma once

// The scan engine's cells (private to store/scan: a query holds them as FoldCells, store/scan/Scan.h): one
// value for each of the threads that read the file at once, each on cache lines of its own. Values
// that the threads change at every record would otherwise share a line, which the cores would then pass
// back and forth at every change.

#include <cstddef>
#include <vector>

template <typename Value> class PerThread {
public:
    explicit PerThread(int threads) : m_slots(static_cast<size_t>(threads)) {}

    Value& operator[](int thread) { return m_slots[static_cast<size_t>(thread)].value; }
    const Value& operator[](int thread) const { return m_slots[static_cast<size_t>(thread)].value; }
    int size() const { return int(m_slots.size()); }

private:
    static constexpr std::size_t cacheLine = 64;
    struct alignas(cacheLine) Slot {
        Value value{};
    };
    std::vector<Slot> m_slots;
};
