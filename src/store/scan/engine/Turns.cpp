#include "store/scan/engine/Turns.h"

#include "store/files/IoError.h"

#include "store/files/OwnThread.h"
#include "store/files/SystemFile.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

namespace {

// Which block's turn it is to be put in its place, and where the scan ended early, if it did.
class BlockTurns {
public:
    explicit BlockTurns(RecordNumber blocks) : m_end(blocks) {}

    // Waits until every block before `block` has had its turn; false when the scan ends before `block`.
    bool waitFor(RecordNumber block) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_next == block || block >= m_end; });
        return block < m_end;
    }
    void done(RecordNumber block) {
        change([&] { m_next = block + 1; });
    }
    void endBefore(RecordNumber block) {
        change([&] { m_end = std::min(m_end, block); });
    }

private:
    template <typename Change> void change(Change&& apply) {
        {
            std::lock_guard lock(m_mutex);
            apply();
        }
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    RecordNumber m_next = 0;
    RecordNumber m_end;
};

// Reads every `threads`-th block from block `thread` on, each handed to `work` and then, in its turn, to
// `inOrder`.
void scanBlocksInTurns(SystemFile& file, RecordNumber records, int thread, int threads, BlockTurns& turns,
                       const BlockStep& work, const BlockStep& inOrder, const BlockStep& afterTurn) {
    RecordNumber block = thread;
    try {
        // No memory for the buffer ends the scan before this thread's first block, as a failed read would.
        ScanBuffer scanBuffer;
        std::vector<char>& buffer = scanBuffer.get();
        for (; block * recordsPerRead < records; block += threads) {
            const RecordNumber first = block * recordsPerRead;
            const qsizetype wanted =
                qsizetype(std::min<RecordNumber>(recordsPerRead, records - first)) * loanRecordSize;
            const qsizetype count = file.readAt(buffer.data(), wanted, first * loanRecordSize);
            const qsizetype whole = count / loanRecordSize;
            work(thread, buffer.data(), whole, first);
            if (!turns.waitFor(block))
                return;
            inOrder(thread, buffer.data(), whole, first);
            const bool cutShort = count < wanted; // the file was cut short meanwhile
            cutShort ? turns.endBefore(block + 1) : turns.done(block);
            if (afterTurn)
                afterTurn(thread, buffer.data(), whole, first);
            if (cutShort) {
                if (count % loanRecordSize != 0)
                    throw EInOutError(EInOutError::Kind::ReadBeyondEnd);
                return;
            }
        }
    } catch (...) {
        turns.endBefore(block);
        throw;
    }
}

// Runs `scan(thread, threads)` on as many of `threads` threads as the system starts, the first on this one,
// and returns how many ran: each `scan` is told so, and the work is shared among those that run. Should
// the system start no more (no room for a thread's stack under a memory limit, a limit on threads), the
// fewer share it all, one alone if need be, and no block waits for a thread that never ran. The first
// failure is raised once all have ended.
template <typename Scan> int runOnThreads(int threads, Scan&& scan) {
    std::promise<int> told;
    const std::shared_future<int> running = told.get_future().share();
    std::vector<std::future<void>> others;
    int started = 1;
    try {
        others.reserve(size_t(threads));
        for (; started < threads; ++started) {
            others.push_back(onOwnThread([&scan, running, thread = started] {
                if (thread < running.get())
                    scan(thread, running.get());
            }));
            if (isLeftToTheAsker(others.back())) {
                others.pop_back();
                break;
            }
        }
    } catch (...) {
        told.set_value(0); // those started do nothing, and are waited for on leaving
        throw;
    }
    told.set_value(started);
    std::exception_ptr failure;
    try {
        scan(0, started);
    } catch (...) {
        failure = std::current_exception();
    }
    for (std::future<void>& other : others) {
        try {
            other.get();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    return started;
}

// Opens the file under the shared lock and hands `scan` the number of its whole records and of the threads
// to ask for (one for a small file); returns how many ran. A partial record at the end is reported after
// the scan.
template <typename Scan> int scanOnThreads(const DataFolder& folder, OpenMode mode, int mostThreads, Scan&& scan) {
    auto file = openLockedForReading(folder, mode);
    if (!file)
        return 0;
    const qint64 size = file->size();
    const RecordNumber records = size / loanRecordSize;
    const int threads = int(std::clamp<RecordNumber>(records / fewestRecordsOnAThread, 1, std::max(mostThreads, 1)));
    const int ran = scan(*file, records, threads);
    if (size % loanRecordSize != 0)
        throw EInOutError(EInOutError::Kind::ReadBeyondEnd);
    file->close();
    return ran;
}

} // namespace

int scanAllInTurns(const DataFolder& folder, OpenMode mode, int mostThreads, const BlockStep& work,
                   const BlockStep& inOrder, const BlockStep& afterTurn) {
    return scanOnThreads(folder, mode, mostThreads, [&](SystemFile& file, RecordNumber records, int threads) {
        BlockTurns turns((records + recordsPerRead - 1) / recordsPerRead);
        return runOnThreads(threads, [&](int thread, int running) {
            scanBlocksInTurns(file, records, thread, running, turns, work, inOrder, afterTurn);
        });
    });
}

int partsFor(RecordNumber records) {
    return int(std::clamp<RecordNumber>(records / fewestRecordsOnAThread, 1, threadsForTheCores()));
}

void onThreadsInParts(int parts, const std::function<void(int part)>& work) {
    // With fewer threads than parts, a thread works several, one after the other.
    runOnThreads(parts, [&](int thread, int threads) {
        for (int part = thread; part < parts; part += threads)
            work(part);
    });
}

int threadsForTheCores() {
    return int(std::clamp(std::thread::hardware_concurrency(), 1U, 4U));
}
