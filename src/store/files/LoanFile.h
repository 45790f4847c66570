#pragma once

// Reading the loan file "datastr.kvt" (fixed 456-byte records laid end to end, no header) in its data folder: one
// record by its number, the whole file for the writes under their lock, and the pieces the scan engine reads with. A
// query reads the whole file through store/scan/Scan.h; the writes are in LoanWrites.h.

#include "store/files/DataFolder.h"
#include "store/files/LoanRecord.h"
#include "store/text/DateTime.h"

#include <QByteArrayView>

#include <functional>
#include <optional>
#include <vector>

class SystemFile;

enum class OpenMode {
    Tolerant, // a file that cannot be opened counts as one without records
    Checked,  // a file that cannot be opened raises EInOutError
    // A file that is not there counts as one without records; one that is there but cannot be opened (no
    // permission, no memory, too many open files, an I/O error, no regular file) raises EInOutError.
    CheckedIfThere
};

// Return false to end the reading early.
using RecordStep = std::function<bool(const LoanRecordView&, RecordNumber)>;

// A step for a run of records, as one read brought them: `count` whole records laid end to end, the first of
// them numbered `first`. Return false to end the reading early.
using RecordRunStep = std::function<bool(const char* records, qsizetype count, RecordNumber first)>;

// Record `number` as the file holds it; nothing when the file has no such whole record. The open is checked.
std::optional<TLoanRecord> recordAt(const DataFolder& folder, RecordNumber number);

// On a file held open under its lock (a write's exclusive one, a reading's shared one): record `number` if the file
// holds it whole, and every whole record handed to `step` in file order, then "Read beyond end of file" if a partial
// record follows them (false when `step` ended it early).
std::optional<TLoanRecord> readRecord(SystemFile& file, RecordNumber number);
bool scanOpenFile(SystemFile& file, const RecordStep& step);

// For the scan engine: large reads, one system call for some two thousand records.
inline constexpr qsizetype recordsPerRead = 2048;

// The loan file opened for reading alone: a file the user may read but not write (read-only, or on a
// read-only mount) is read all the same; only a save or a return asks to write. A file that cannot be
// opened is nothing when `Tolerant`.
std::optional<SystemFile> openForReading(const DataFolder& folder, OpenMode mode);
// The same under the shared lock, taken before a write of many loans under way is looked for: a write that held
// the file while it was opened is read as made once the lock is had, never as one that died.
std::optional<SystemFile> openLockedForReading(const DataFolder& folder, OpenMode mode);

// A read buffer of `recordsPerRead` records, kept on the process's first thread for its next scan: fresh
// memory costs page faults that would take longer than the reading itself. A scan started from within
// another, or on another thread, gets a buffer of its own.
class ScanBuffer {
public:
    ScanBuffer();
    ~ScanBuffer();
    ScanBuffer(const ScanBuffer&) = delete;
    ScanBuffer& operator=(const ScanBuffer&) = delete;

    std::vector<char>& get() { return m_shared ? shared() : m_own; }

private:
    static std::vector<char>& shared();
    bool m_shared;
    std::vector<char> m_own;
};

// Hands `step` records `first` to `last` of the open file a read at a time, read at their places, so that
// other threads may read other records of the same file meanwhile. Raises "Read beyond end of file" when
// the file was cut short meanwhile within a record.
void scanRecordsInRuns(SystemFile& file, RecordNumber first, RecordNumber last, const RecordRunStep& step);
