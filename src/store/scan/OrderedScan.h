#pragma once

// The ordered parallel scan, the one way the store and the companion command read the whole loan file on
// several threads: blocks of records are read in turns on the cores, each thread works its blocks into a
// value of its own (on cache lines of its own), and these are joined in file order. A read failure ends
// the scan and is carried out with what was joined before it. The threads, the turns and the reading of
// the blocks are in OrderedScan.cpp; the file itself is read with the pieces of LoanFile.h.

#include "store/files/IoError.h"
#include "store/files/LoanFile.h"
#include "store/scan/PerThread.h"

#include <functional>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// Reads the loan file in up to `mostParts` consecutive parts at once, each on a thread of its own and of
// `fewestRecordsInAPart` records at least (a small file is one part): `step` gets each part's runs in order,
// with the part's number, and must keep the parts apart. Should the system start fewer threads, a thread
// reads several parts, one after the other. Returns the number of parts.
constexpr RecordNumber fewestRecordsInAPart = 40000;
using PartRunStep = std::function<bool(int part, const char* records, qsizetype count, RecordNumber first)>;
int scanAllInParts(const DataFolder& folder, OpenMode mode, int mostParts, const PartRunStep& step);
// For a scan bound by the processor: one part for each of its cores, up to four.
int partsForTheCores();

// Reads the loan file in blocks of `recordsPerRead` records, on up to `mostThreads` threads at once (one for
// a small file), each thread taking every so many blocks in turn. `work` gets a block on its thread, with
// the thread's number; `inOrder` then gets the same block on the same thread once `inOrder` has returned
// for every block before it: what the threads make at once is put together in file order there. When
// given, `afterTurn` gets the block on the same thread once its turn is over, while later blocks have
// theirs. A failure on one thread stops the others at their next block. Should the system start fewer
// threads than asked for, those it starts share the blocks, one alone if need be. Returns the number of
// threads that ran.
using BlockStep = std::function<void(int thread, const char* records, qsizetype count, RecordNumber first)>;
int scanAllInTurns(const DataFolder& folder, OpenMode mode, int mostThreads, const BlockStep& work,
                   const BlockStep& inOrder, const BlockStep& afterTurn = {});

// What a reading found before the file failed it, and the failure; the caller shows what was found, then
// raises the failure.
template <typename Found> struct Partial {
    Found found{};
    std::optional<EInOutError> failure;
    void throwFailure() const {
        if (failure)
            throw *failure;
    }
};

// Runs a scan of the file; a read failure ends it and is returned.
template <typename Scan> std::optional<EInOutError> failureOf(Scan&& scan) {
    try {
        scan();
    } catch (const EInOutError& error) {
        return error;
    }
    return std::nullopt;
}

// For a fold whose joins leave their result elsewhere (written out, or looked up in a table).
struct NothingJoined {};

// Nothing to do once a block's turn is over.
struct NothingAfterTurn {
    template <typename OnThread> void operator()(OnThread&, int) const {}
};

// Folds the loan file of `folder` into a `Joined`, on `onThread.size()` threads at most:
// - `step(mine, block, thread)` works a block of records, on the thread that read it, into its `mine`;
// - `join(joined, mine, thread)` then takes that thread's work, on the same thread, once every block
//   before has been joined;
// - `afterTurn(mine, thread)`, when given, runs on the same thread after the join, while later blocks have
//   their turns: the block's records are still there to read.
// Returns the joined result, with the failure that ended the reading, if one did.
template <typename Joined, typename OnThread, typename Step, typename Join, typename AfterTurn = NothingAfterTurn>
Partial<Joined> foldInTurns(const DataFolder& folder, OpenMode mode, PerThread<OnThread>& onThread, Step&& step,
                            Join&& join, AfterTurn&& afterTurn = {}) {
    Partial<Joined> result;
    const auto work = [&](int thread, const char* records, qsizetype count, RecordNumber first) {
        step(onThread[thread], RecordBlock{records, count, first}, thread);
    };
    const auto inOrder = [&](int thread, const char*, qsizetype, RecordNumber) {
        join(result.found, onThread[thread], thread);
    };
    BlockStep afterItsTurn;
    if constexpr (!std::is_same_v<std::decay_t<AfterTurn>, NothingAfterTurn>)
        afterItsTurn = [&](int thread, const char*, qsizetype, RecordNumber) { afterTurn(onThread[thread], thread); };
    result.failure = failureOf([&] { scanAllInTurns(folder, mode, onThread.size(), work, inOrder, afterItsTurn); });
    return result;
}

// The same with one `OnThread` a core, made for the scan.
template <typename Joined, typename OnThread, typename Step, typename Join>
Partial<Joined> foldInTurns(const DataFolder& folder, OpenMode mode, Step&& step, Join&& join) {
    PerThread<OnThread> onThread(partsForTheCores());
    return foldInTurns<Joined>(folder, mode, onThread, std::forward<Step>(step), std::forward<Join>(join));
}

// Collects what `step(found, record, number)` finds record by record into a `Found`, each thread for its own
// blocks; `join(found, later)` takes each block's findings after those of the blocks before it.
template <typename Found, typename Step, typename Join>
Partial<Found> collectInTurns(const DataFolder& folder, OpenMode mode, Step step, Join join) {
    return foldInTurns<Found, Found>(
        folder, mode,
        [&](Found& mine, const RecordBlock& block, int) {
            block.forEach([&](const LoanRecordView& record, RecordNumber number) { step(mine, record, number); });
        },
        [&](Found& found, Found& mine, int) {
            join(found, std::move(mine));
            mine = Found();
        });
}

// A join for `collectInTurns` of lists: a later block's items after those found before.
template <typename Item> void appendLater(std::vector<Item>& found, std::vector<Item>&& later) {
    std::move(later.begin(), later.end(), std::back_inserter(found));
}
