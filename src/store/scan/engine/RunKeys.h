#pragma once

// The scan engine's keys (private to store/scan: a query keys its records through LoanBlock in
// store/scan/Scan.h): the keys of a run of records made on the thread that read them, then looked up in
// file order in one table of texts, the memory of each run's lookups asked for at once.

#include "store/files/LoanRecord.h"
#include "store/text/TextNumbers.h"

#include <QByteArrayView>

#include <optional>
#include <vector>

// The keys of one run of records, with their hashes.
class RunKeys {
public:
    // `keyOf` gives a record's key (written into the 80-byte buffer it is handed when it is not the
    // record's own bytes), or nothing for a record left out.
    template <typename KeyOf> void make(const char* records, qsizetype count, KeyOf&& keyOf) {
        m_keys.resize(size_t(count) * size_t(recordLayout::personName.capacity));
        m_pending.clear();
        for (qsizetype i = 0; i < count; ++i) {
            const char* record = records + i * loanRecordSize;
            if (const std::optional<QByteArrayView> key =
                    keyOf(LoanRecordView(record), m_keys.data() + i * recordLayout::personName.capacity))
                m_pending.push_back({record, *key, TextNumbers::hashOf(*key)});
        }
    }

    // Looks the keys up in `numbers`, asking first for the memory that every lookup will read, so that the
    // waits for it overlap instead of coming one after another. `take` gets each record with a key in
    // file order, with the key, its hash and what the lookup found then.
    template <typename Take> void lookUp(TextNumbers& numbers, Take&& take) const {
        for (const Pending& entry : m_pending)
            numbers.prefetchSlot(entry.hash);
        for (const Pending& entry : m_pending)
            numbers.prefetchText(entry.hash);
        for (const Pending& entry : m_pending)
            take(LoanRecordView(entry.record), entry.key, entry.hash, numbers.find(entry.key, entry.hash));
    }

private:
    struct Pending {
        const char* record;
        QByteArrayView key;
        size_t hash;
    };
    std::vector<Pending> m_pending;
    std::vector<char> m_keys;
};
