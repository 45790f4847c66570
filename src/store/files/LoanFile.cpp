#include "store/files/LoanFile.h"

#include "store/files/IoError.h"
#include "store/files/Journal.h"
#include "store/files/SystemFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

constexpr size_t scanBufferBytes = size_t(recordsPerRead * loanRecordSize);
thread_local bool sharedBufferInUse = false;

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

} // namespace

// Only the process's first thread keeps its buffer: the threads a scan starts end with it. A value kept on a
// thread must be registered to be freed when the thread ends, and with no memory left for that
// registration the C library ends the program.
ScanBuffer::ScanBuffer() : m_shared(!sharedBufferInUse && ::gettid() == ::getpid()) {
    if (m_shared)
        sharedBufferInUse = true;
    else
        m_own.resize(scanBufferBytes);
}

ScanBuffer::~ScanBuffer() {
    if (m_shared)
        sharedBufferInUse = false;
}

std::vector<char>& ScanBuffer::shared() {
    thread_local std::vector<char> buffer(scanBufferBytes);
    return buffer;
}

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

namespace {

std::optional<SystemFile> openAsAsked(const DataFolder& folder, OpenMode mode) {
    if (mode == OpenMode::Checked)
        return SystemFile::open(folder.loanFile(), SystemFile::Access::ReadOnly);
    int error = 0;
    auto file = SystemFile::tryOpen(folder.loanFile(), &error, SystemFile::Access::ReadOnly);
    if (!file && mode == OpenMode::CheckedIfThere && error != ENOENT)
        throw EInOutError::fromErrno(error);
    return file;
}

} // namespace

namespace {

std::optional<SystemFile> openForReading(const DataFolder& folder, OpenMode mode, bool locked) {
    auto file = openAsAsked(folder, mode);
    if (!file)
        return file;
    if (locked)
        file->lockShared();
    // A write of many loans that died is read as never made, until a writer or check puts the file back.
    try {
        if (const std::optional<qint64> before = sizeBeforeUnfinishedWrite(folder, *file))
            file->readAsEndingAt(*before);
    } catch (const EInOutError&) {
        if (mode != OpenMode::Tolerant)
            throw;
    }
    return file;
}

} // namespace

std::optional<SystemFile> openForReading(const DataFolder& folder, OpenMode mode) {
    return openForReading(folder, mode, false);
}

std::optional<SystemFile> openLockedForReading(const DataFolder& folder, OpenMode mode) {
    return openForReading(folder, mode, true);
}

bool scanOpenFile(SystemFile& file, const RecordStep& step) {
    return scanOpenFileInRuns(file, recordByRecord(step));
}

std::optional<TLoanRecord> readRecord(SystemFile& file, RecordNumber number) {
    std::array<char, loanRecordSize> image{};
    if (number < 0 || file.readAt(image.data(), loanRecordSize, number * loanRecordSize) != loanRecordSize)
        return std::nullopt;
    return TLoanRecord(LoanRecordView(image.data()));
}

std::optional<TLoanRecord> recordAt(const DataFolder& folder, RecordNumber number) {
    SystemFile file = std::move(*openLockedForReading(folder, OpenMode::Checked));
    return readRecord(file, number);
}
