#include "store/LoanFile.h"

#include "store/IoError.h"
#include "store/SystemFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <QtEndian>

namespace {

struct TextField {
    qsizetype offset;
    qsizetype capacity;
};

constexpr TextField personNameField{0, 80};
constexpr TextField phoneField{81, 80};
constexpr TextField titleField{162, 255};
constexpr TextField kindField{418, 20};
constexpr qsizetype lentOffset = 439;
constexpr qsizetype loanDateOffset = 440;
constexpr qsizetype returnDateOffset = 448;

// Large reads: one system call for some two thousand records.
constexpr qsizetype recordsPerRead = 2048;

QByteArrayView readText(const char* image, TextField field) {
    // A damaged or foreign length byte above the capacity is read as the capacity.
    const auto length = std::min<qsizetype>(static_cast<unsigned char>(image[field.offset]), field.capacity);
    return QByteArrayView(image + field.offset + 1, length);
}

void writeText(char* image, TextField field, QByteArrayView text) {
    const auto length = std::min(text.size(), field.capacity);
    std::memset(image + field.offset, 0, size_t(field.capacity + 1));
    image[field.offset] = static_cast<char>(length);
    std::memcpy(image + field.offset + 1, text.data(), size_t(length));
}

TDateTime readDate(const char* image, qsizetype offset) {
    return std::bit_cast<double>(qFromLittleEndian<quint64>(image + offset));
}

void writeDate(char* image, qsizetype offset, TDateTime value) {
    qToLittleEndian(std::bit_cast<quint64>(value), image + offset);
}

// The read buffer, kept for the next scan: fresh memory costs page faults that would take longer than
// the reading itself. A scan started from within another gets a buffer of its own.
class ScanBuffer {
public:
    ScanBuffer() : m_shared(!sharedInUse) {
        if (m_shared)
            sharedInUse = true;
        else
            m_own.resize(bytes);
    }
    ~ScanBuffer() {
        if (m_shared)
            sharedInUse = false;
    }
    ScanBuffer(const ScanBuffer&) = delete;
    ScanBuffer& operator=(const ScanBuffer&) = delete;

    std::vector<char>& get() { return m_shared ? shared() : m_own; }

private:
    static constexpr size_t bytes = size_t(recordsPerRead * loanRecordSize);
    static std::vector<char>& shared() {
        thread_local std::vector<char> buffer(bytes);
        return buffer;
    }
    static thread_local bool sharedInUse;
    bool m_shared;
    std::vector<char> m_own;
};

thread_local bool ScanBuffer::sharedInUse = false;

// Hands `step` the whole records of each read, laid end to end. Returns false when `step` ended the scan
// early.
bool scanOpenFileInRuns(SystemFile& file, const RecordRunStep& step) {
    ScanBuffer scanBuffer;
    std::vector<char>& buffer = scanBuffer.get();
    qsizetype filled = 0;
    RecordNumber number = 0;
    // The file as it was when the scan began: what is added meanwhile waits for the next scan.
    qint64 unread = file.size();
    while (unread > 0) {
        const qsizetype count =
            file.read(buffer.data() + filled, qsizetype(std::min<qint64>(qsizetype(buffer.size()) - filled, unread)));
        if (count == 0)
            break;
        unread -= count;
        filled += count;
        const qsizetype whole = filled / loanRecordSize;
        if (whole > 0 && !step(buffer.data(), whole, number))
            return false;
        number += whole;
        const qsizetype rest = filled - whole * loanRecordSize;
        std::memmove(buffer.data(), buffer.data() + whole * loanRecordSize, size_t(rest));
        filled = rest;
    }
    if (filled != 0)
        throw EInOutError(EInOutError::Kind::ReadBeyondEnd);
    return true;
}

// A run step that hands each record of the run to `step`.
RecordRunStep recordByRecord(const RecordStep& step) {
    return [&step](const char* records, qsizetype count, RecordNumber first) {
        for (qsizetype i = 0; i < count; ++i) {
            if (!step(LoanRecordView(records + i * loanRecordSize), first + i))
                return false;
        }
        return true;
    };
}

// Hands `step` records `first` to `last` of the file a read at a time, read at their places, so that other
// threads may read other records of the same file meanwhile.
void scanRecordsInRuns(SystemFile& file, RecordNumber first, RecordNumber last, const RecordRunStep& step) {
    ScanBuffer scanBuffer;
    std::vector<char>& buffer = scanBuffer.get();
    for (RecordNumber number = first; number < last;) {
        const qsizetype wanted = qsizetype(std::min<RecordNumber>(recordsPerRead, last - number)) * loanRecordSize;
        const qsizetype count = file.readAt(buffer.data(), wanted, number * loanRecordSize);
        const qsizetype whole = count / loanRecordSize;
        if (whole > 0 && !step(buffer.data(), whole, number))
            return;
        if (count < wanted) { // the file was cut short meanwhile
            if (count % loanRecordSize != 0)
                throw EInOutError(EInOutError::Kind::ReadBeyondEnd);
            return;
        }
        number += whole;
    }
}

bool scanOpenFile(SystemFile& file, const RecordStep& step) {
    return scanOpenFileInRuns(file, recordByRecord(step));
}

std::optional<SystemFile> openLoanFile(OpenMode mode) {
    if (mode == OpenMode::Checked)
        return SystemFile::open(loanFileName);
    int ignored = 0;
    return SystemFile::tryOpen(loanFileName, &ignored);
}

SystemFile openOrCreateForAppend() {
    int error = 0;
    if (auto file = SystemFile::tryOpen(loanFileName, &error))
        return std::move(*file);
    // Only a missing file is created: one that exists but refuses us is never emptied or replaced.
    if (error != ENOENT)
        throw EInOutError::fromErrno(error);
    return SystemFile::create(loanFileName);
}

// Reads record `number` if the file holds it whole.
std::optional<TLoanRecord> readRecord(SystemFile& file, RecordNumber number) {
    std::array<char, loanRecordSize> image{};
    if (number < 0 || file.readAt(image.data(), loanRecordSize, number * loanRecordSize) != loanRecordSize)
        return std::nullopt;
    return TLoanRecord(LoanRecordView(image.data()));
}

} // namespace

QByteArrayView LoanRecordView::personName() const {
    return readText(m_image, personNameField);
}
QByteArrayView LoanRecordView::phone() const {
    return readText(m_image, phoneField);
}
QByteArrayView LoanRecordView::title() const {
    return readText(m_image, titleField);
}
QByteArrayView LoanRecordView::kind() const {
    return readText(m_image, kindField);
}
unsigned char LoanRecordView::lentByte() const {
    return static_cast<unsigned char>(m_image[lentOffset]);
}
TDateTime LoanRecordView::loanDate() const {
    return readDate(m_image, loanDateOffset);
}
TDateTime LoanRecordView::returnDate() const {
    return readDate(m_image, returnDateOffset);
}

TLoanRecord::TLoanRecord(const LoanRecordView& source) {
    std::memcpy(m_image.data(), source.image(), size_t(loanRecordSize));
}

void TLoanRecord::setPersonName(QByteArrayView text) {
    writeText(m_image.data(), personNameField, text);
}
void TLoanRecord::setPhone(QByteArrayView text) {
    writeText(m_image.data(), phoneField, text);
}
void TLoanRecord::setTitle(QByteArrayView text) {
    writeText(m_image.data(), titleField, text);
}
void TLoanRecord::setKind(QByteArrayView text) {
    writeText(m_image.data(), kindField, text);
}
void TLoanRecord::setLent(bool lent) {
    m_image[lentOffset] = lent ? 1 : 0;
}
void TLoanRecord::setLoanDate(TDateTime value) {
    writeDate(m_image.data(), loanDateOffset, value);
}
void TLoanRecord::setReturnDate(TDateTime value) {
    writeDate(m_image.data(), returnDateOffset, value);
}

void scanAll(OpenMode mode, const RecordStep& step) {
    scanAllInRuns(mode, recordByRecord(step));
}

void scanAllInRuns(OpenMode mode, const RecordRunStep& step) {
    auto file = openLoanFile(mode);
    if (!file)
        return;
    file->lockShared();
    scanOpenFileInRuns(*file, step);
    file->close();
}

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
template <typename Scan> int scanOnThreads(OpenMode mode, int mostThreads, Scan&& scan) {
    auto file = openLoanFile(mode);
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

int scanAllInParts(OpenMode mode, int mostParts, const PartRunStep& step) {
    return scanOnThreads(mode, mostParts, [&](SystemFile& file, RecordNumber records, int parts) {
        const auto partStart = [&](int part) { return records * part / parts; };
        runOnThreads(parts, [&](int part) {
            scanRecordsInRuns(file, partStart(part), partStart(part + 1),
                              [&step, part](const char* run, qsizetype count, RecordNumber first) {
                                  return step(part, run, count, first);
                              });
        });
    });
}

int scanAllInTurns(OpenMode mode, int mostThreads, const BlockStep& work, const BlockStep& inOrder,
                   const BlockStep& afterTurn) {
    return scanOnThreads(mode, mostThreads, [&](SystemFile& file, RecordNumber records, int threads) {
        BlockTurns turns((records + recordsPerRead - 1) / recordsPerRead);
        runOnThreads(threads, [&](int thread) {
            scanBlocksInTurns(file, records, thread, threads, turns, work, inOrder, afterTurn);
        });
    });
}

int partsForTheCores() {
    return int(std::clamp(std::thread::hardware_concurrency(), 1U, 4U));
}

void appendRecord(const TLoanRecord& record) {
    SystemFile file = openOrCreateForAppend();
    file.lockExclusive();
    const qint64 sizeBefore = file.size();
    try {
        file.writeAt(record.data(), loanRecordSize, sizeBefore / loanRecordSize * loanRecordSize);
        file.flush();
    } catch (const EInOutError&) {
        // Leave no torn record behind a failed write; the earlier bytes are untouched either way.
        if (file.size() > sizeBefore)
            file.truncate(sizeBefore);
        throw;
    }
    // Closed on leaving: the record is on disk, whatever the close answers.
}

std::optional<RecordNumber> rewriteReturnDate(RecordNumber preferred, const RecordStep& fits, TDateTime returnDate) {
    SystemFile file = SystemFile::open(loanFileName);
    file.lockExclusive();
    std::optional<TLoanRecord> chosen = readRecord(file, preferred);
    RecordNumber number = preferred;
    if (!chosen || !fits(chosen->view(), preferred)) {
        chosen.reset();
        scanOpenFile(file, [&](const LoanRecordView& record, RecordNumber candidate) {
            if (!fits(record, candidate))
                return true;
            chosen.emplace(record);
            number = candidate;
            return false;
        });
    }
    if (!chosen) {
        file.close();
        return std::nullopt;
    }
    chosen->setReturnDate(returnDate);
    file.writeAt(chosen->data() + returnDateOffset, sizeof(TDateTime), number * loanRecordSize + returnDateOffset);
    file.flush();
    // Closed on leaving: the date is on disk, whatever the close answers.
    return number;
}

std::optional<TLoanRecord> recordAt(RecordNumber number) {
    SystemFile file = SystemFile::open(loanFileName, SystemFile::Access::ReadOnly);
    file.lockShared();
    return readRecord(file, number);
}

Reopening reopenRecord(RecordNumber number, const RecordStep& shown) {
    SystemFile file = SystemFile::open(loanFileName);
    file.lockExclusive();
    const std::optional<TLoanRecord> record = readRecord(file, number);
    if (!record)
        return Reopening::NoSuchRecord;
    if (!record->view().isReturned())
        return Reopening::NotReturned;
    if (shown && !shown(record->view(), number))
        return Reopening::NotTheOneShown;
    const char noDate[sizeof(TDateTime)] = {};
    file.writeAt(noDate, sizeof noDate, number * loanRecordSize + returnDateOffset);
    file.flush();
    return Reopening::Reopened;
}
