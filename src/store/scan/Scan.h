#pragma once

// Reading the whole loan file for a query: the one way the store, the windows and the companion command do
// it, in one of two forms.
// - `readInFileOrder`: a plain step for each record, in file order, on the calling thread.
// - `foldInFileOrder`: the ordered parallel fold, for a query that must stay quick on a large file: blocks of
//   records are worked on several threads at once, each thread in a cell of its own, and joined one after
//   another in file order; a block can key its records on its thread, to be looked up in file order.
// Either carries the failure that ended the reading out with what was read before it (`Partial`). The
// threads, the turns, the cells and the keys are the engine's, in store/scan/engine/, which nothing outside
// this folder includes.

#include "store/files/IoError.h"
#include "store/files/LoanFile.h"
#include "store/scan/engine/PerThread.h"
#include "store/scan/engine/RunKeys.h"
#include "store/scan/engine/Turns.h"
#include "store/text/TextNumbers.h"

#include <QByteArrayView>

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// What a reading found before the file failed it, and the failure. It stays beside the one failure type:
// a window shows what was read before a damaged record and then the failure, which an exception alone
// would lose.
template <typename Found> struct Partial {
    Found found{};
    std::optional<EInOutError> failure;
    void throwFailure() const {
        if (failure)
            throw *failure;
    }
};

// What a reading finds that hands its records on rather than keeping them.
struct Nothing {};

// Runs a reading of the file; a read failure ends it and is returned with what was found meanwhile.
template <typename Found, typename Read> Partial<Found> partialOf(Read&& read) {
    Partial<Found> result;
    try {
        read(result.found);
    } catch (const EInOutError& error) {
        result.failure = error;
    }
    return result;
}

// Hands every whole record to `step` in file order on the calling thread, until `step` returns false; a
// partial record after them is the failure "Read beyond end of file".
Partial<Nothing> readInFileOrder(const DataFolder& folder, OpenMode mode, const RecordStep& step);

// For a reading the fold cannot make, of records at the same places of two files at once (a merge's):
// records `0` to `records` cut into consecutive parts, one for each thread a scan asks for (a small file is
// one part), each worked into a `Part` by `work(part, first, last)` on a thread of the engine's at once. The
// parts are returned in file order, none for no records; the first failure is raised once all have ended.
template <typename Part, typename Work> std::vector<Part> workInParts(RecordNumber records, Work&& work) {
    std::vector<Part> parts;
    if (records <= 0)
        return parts;
    const int count = partsFor(records);
    parts.resize(size_t(count));
    onThreadsInParts(
        count, [&](int part) { work(parts[size_t(part)], records * part / count, records * (part + 1) / count); });
    return parts;
}

// A name as the caseless lookups key it: in small letters, within a record's 80 bytes, in `buffer`.
QByteArrayView caselessKey(QByteArrayView name, char* buffer);

// A block of whole records as the fold hands it to its steps, with the number of the cell it is worked in.
class LoanBlock : public RecordBlock {
public:
    LoanBlock(const RecordBlock& records, int cell, RunKeys& keys) : RecordBlock(records), cell(cell), m_keys(&keys) {}

    // Of the fold's cells, below `FoldCells::size()`.
    int cell;

    // Keys the block's records, on the thread that read it: `keyOf(record, buffer)` gives a record's key
    // (written into the 80-byte buffer when it is not the record's own bytes), or nothing for a record left
    // out.
    template <typename KeyOf> void makeKeys(KeyOf&& keyOf) const { m_keys->make(records, count, keyOf); }
    // Looks the keys made up in `numbers`, asking first for the memory that every lookup will read, so that
    // the waits for it overlap: `take(record, key, hash, known)` gets each record with a key in file order,
    // with what the lookup found then.
    template <typename Take> void lookUp(TextNumbers& numbers, Take&& take) const { m_keys->lookUp(numbers, take); }

private:
    RunKeys* m_keys;
};

// The cells a fold works in: one `Cell` for each thread it may run on, each on cache lines of its own, so
// that values changed at every record are not passed between the cores. The fold makes them, or takes
// them from a caller that reads them after it, by the `LoanBlock::cell` of what was made in them.
template <typename Cell> class FoldCells {
public:
    FoldCells() : m_cells(threadsForTheCores()) {}
    Cell& operator[](int cell) { return m_cells[cell]; }
    const Cell& operator[](int cell) const { return m_cells[cell]; }
    int size() const { return m_cells.size(); }

private:
    PerThread<Cell> m_cells;
};

// Nothing to do once a block's turn is over.
struct NothingAfterTurn {
    template <typename Cell> void operator()(Cell&, const LoanBlock&) const {}
};

// Folds the loan file of `folder` into a `Joined`, on `cells.size()` threads at most:
// - `work(mine, block)` works a block of records, on the thread that read it, in that thread's cell;
// - `join(joined, mine, block)` then takes that work, on the same thread, once every block before has been
//   joined: one block at a time, in file order;
// - `afterTurn(mine, block)`, when given, runs on the same thread after the join, while later blocks have
//   their turns: the block's records are still there to read.
// Returns the joined result, with the failure that ended the reading if one did: what the blocks before it
// made is joined, nothing after it. A small file is read on one thread.
template <typename Joined, typename Cell, typename Work, typename Join, typename AfterTurn = NothingAfterTurn>
Partial<Joined> foldInFileOrder(const DataFolder& folder, OpenMode mode, FoldCells<Cell>& cells, Work&& work,
                                Join&& join, AfterTurn&& afterTurn = {}) {
    PerThread<RunKeys> keys(cells.size());
    const auto block = [&](int thread, const char* records, qsizetype count, RecordNumber first) {
        return LoanBlock(RecordBlock{records, count, first}, thread, keys[thread]);
    };
    BlockStep afterItsTurn;
    if constexpr (!std::is_same_v<std::decay_t<AfterTurn>, NothingAfterTurn>)
        afterItsTurn = [&](int thread, const char* records, qsizetype count, RecordNumber first) {
            afterTurn(cells[thread], block(thread, records, count, first));
        };
    return partialOf<Joined>([&](Joined& joined) {
        scanAllInTurns(
            folder, mode, cells.size(),
            [&](int thread, const char* records, qsizetype count, RecordNumber first) {
                work(cells[thread], block(thread, records, count, first));
            },
            [&](int thread, const char* records, qsizetype count, RecordNumber first) {
                join(joined, cells[thread], block(thread, records, count, first));
            },
            afterItsTurn);
    });
}

// The same in cells made for the fold.
template <typename Joined, typename Cell, typename Work, typename Join>
Partial<Joined> foldInFileOrder(const DataFolder& folder, OpenMode mode, Work&& work, Join&& join) {
    FoldCells<Cell> cells;
    return foldInFileOrder<Joined>(folder, mode, cells, std::forward<Work>(work), std::forward<Join>(join));
}
