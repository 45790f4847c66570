#pragma once

// The ordered parallel scan, the one way the store and the companion command read the whole loan file on
// several threads: blocks of records are read in turns on the cores, each thread works its blocks into a
// value of its own (on cache lines of its own), and these are joined in file order. A read failure ends
// the scan and is carried out with what was joined before it.

#include "store/IoError.h"
#include "store/LoanFile.h"
#include "store/PerThread.h"

#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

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

// Folds the loan file into a `Joined`, on `onThread.size()` threads at most:
// - `step(mine, block, thread)` works a block of records, on the thread that read it, into its `mine`;
// - `join(joined, mine, thread)` then takes that thread's work, on the same thread, once every block
//   before has been joined;
// - `afterTurn(mine, thread)`, when given, runs on the same thread after the join, while later blocks have
//   their turns: the block's records are still there to read.
// Returns the joined result, with the failure that ended the reading, if one did.
template <typename Joined, typename OnThread, typename Step, typename Join, typename AfterTurn = NothingAfterTurn>
Partial<Joined> foldInTurns(OpenMode mode, PerThread<OnThread>& onThread, Step&& step, Join&& join,
                            AfterTurn&& afterTurn = {}) {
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
    result.failure = failureOf([&] { scanAllInTurns(mode, onThread.size(), work, inOrder, afterItsTurn); });
    return result;
}

// The same with one `OnThread` a core, made for the scan.
template <typename Joined, typename OnThread, typename Step, typename Join>
Partial<Joined> foldInTurns(OpenMode mode, Step&& step, Join&& join) {
    PerThread<OnThread> onThread(partsForTheCores());
    return foldInTurns<Joined>(mode, onThread, std::forward<Step>(step), std::forward<Join>(join));
}

// Collects what `step(found, record, number)` finds record by record into a `Found`, each thread for its own
// blocks; `join(found, later)` takes each block's findings after those of the blocks before it.
template <typename Found, typename Step, typename Join>
Partial<Found> collectInTurns(OpenMode mode, Step step, Join join) {
    return foldInTurns<Found, Found>(
        mode,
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
