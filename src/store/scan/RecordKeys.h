#pragma once

// Records looked up by their person in a table of texts a read at a time: the keys are made on the
// threads that read the records, the lookups made in file order on one table.

#include "store/files/LoanFile.h"
#include "store/scan/OrderedScan.h"
#include "store/scan/PerThread.h"
#include "store/text/TextNumbers.h"

#include <QByteArrayView>

#include <optional>
#include <vector>

// A name as the caseless lookups key it: in small letters, within a record's 80 bytes, in `buffer`.
QByteArrayView caselessKey(QByteArrayView name, char* buffer);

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

// Hands `take` every record of the loan file of `folder` that `keyOf` gives a key, as `RunKeys::lookUp`
// does, with the number of the thread that read it, the keys made on several threads at once. `afterTurn(thread)` then
// runs on that thread once the block's lookups are done, while later blocks have theirs: the records it
// was handed are still there to read. Returns the failure that ended the reading, if one did.
template <typename KeyOf, typename Take, typename AfterTurn>
std::optional<EInOutError> lookUpEveryRecord(const DataFolder& folder, TextNumbers& numbers, KeyOf&& keyOf, Take&& take,
                                             AfterTurn&& afterTurn, OpenMode mode = OpenMode::Tolerant) {
    PerThread<RunKeys> keysOfThread(partsForTheCores());
    return foldInTurns<NothingJoined>(
               folder, mode, keysOfThread,
               [&](RunKeys& keys, const RecordBlock& block, int) { keys.make(block.records, block.count, keyOf); },
               [&](NothingJoined&, RunKeys& keys, int thread) {
                   keys.lookUp(numbers, [&](auto&&... found) { take(thread, found...); });
               },
               [&](RunKeys&, int thread) { afterTurn(thread); })
        .failure;
}

// The same with nothing to do after a block's turn, and no thread's number for `take`.
template <typename KeyOf, typename Take>
std::optional<EInOutError> lookUpEveryRecord(const DataFolder& folder, TextNumbers& numbers, KeyOf&& keyOf,
                                             Take&& take) {
    return lookUpEveryRecord(
        folder, numbers, keyOf, [&](int, auto&&... found) { take(found...); }, [](int) {});
}

// Hands `take` every record of the file that `keyOf` gives a key, as `RunKeys::lookUp` does, with the
// number of the part of the file it lies in: the parts are read at once, each looking its keys up in its
// own table of `numbersOfPart`. Returns the failure that ended the reading, if one did.
template <typename KeyOf, typename Take>
std::optional<EInOutError> lookUpEveryRecordInParts(const DataFolder& folder, PerThread<TextNumbers>& numbersOfPart,
                                                    KeyOf&& keyOf, Take&& take) {
    PerThread<RunKeys> keysOfPart(numbersOfPart.size());
    return failureOf([&] {
        scanAllInParts(folder, OpenMode::Tolerant, numbersOfPart.size(),
                       [&](int part, const char* records, qsizetype count, RecordNumber) {
                           RunKeys& keys = keysOfPart[part];
                           keys.make(records, count, keyOf);
                           keys.lookUp(numbersOfPart[part], [&](auto&&... found) { take(part, found...); });
                           return true;
                       });
    });
}
