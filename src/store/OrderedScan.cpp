#include "store/OrderedScan.h"

#include "store/SystemFile.h"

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
    ScanBuffer scanBuffer;
    std::vector<char>& buffer = scanBuffer.get();
    for (RecordNumber block = thread; block * recordsPerRead < records; block += threads) {
        const RecordNumber first = block * recordsPerRead;
        try {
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
        } catch (...) {
            turns.endBefore(block);
            throw;
        }
    }
}

// Runs `scan` for each thread, the first on this one; the first failure is raised once all have ended.
template <typename Scan> void runOnThreads(int threads, Scan&& scan) {
    std::vector<std::future<void>> others;
    for (int thread = 1; thread < threads; ++thread)
        others.push_back(std::async(std::launch::async, scan, thread));
    std::exception_ptr failure;
    try {
        scan(0);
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
}

// Opens the file under the shared lock and hands `scan` the number of its whole records and of the threads
// for them (one for a small file); a partial record at the end is reported after the scan.
template <typename Scan> int scanOnThreads(const DataFolder& folder, OpenMode mode, int mostThreads, Scan&& scan) {
    auto file = openForReading(folder, mode);
    if (!file)
        return 0;
    file->lockShared();
    const qint64 size = file->size();
    const RecordNumber records = size / loanRecordSize;
    const int threads = int(std::clamp<RecordNumber>(records / fewestRecordsInAPart, 1, std::max(mostThreads, 1)));
    scan(*file, records, threads);
    if (size % loanRecordSize != 0)
        throw EInOutError(EInOutError::Kind::ReadBeyondEnd);
    file->close();
    return threads;
}

} // namespace

int scanAllInParts(const DataFolder& folder, OpenMode mode, int mostParts, const PartRunStep& step) {
    return scanOnThreads(folder, mode, mostParts, [&](SystemFile& file, RecordNumber records, int parts) {
        const auto partStart = [&](int part) { return records * part / parts; };
        runOnThreads(parts, [&](int part) {
            scanRecordsInRuns(file, partStart(part), partStart(part + 1),
                              [&step, part](const char* run, qsizetype count, RecordNumber first) {
                                  return step(part, run, count, first);
                              });
        });
    });
}

int scanAllInTurns(const DataFolder& folder, OpenMode mode, int mostThreads, const BlockStep& work,
                   const BlockStep& inOrder, const BlockStep& afterTurn) {
    return scanOnThreads(folder, mode, mostThreads, [&](SystemFile& file, RecordNumber records, int threads) {
        BlockTurns turns((records + recordsPerRead - 1) / recordsPerRead);
        runOnThreads(threads, [&](int thread) {
            scanBlocksInTurns(file, records, thread, threads, turns, work, inOrder, afterTurn);
        });
    });
}

int partsForTheCores() {
    return int(std::clamp(std::thread::hardware_concurrency(), 1U, 4U));
}
