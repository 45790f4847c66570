#pragma once

// Reading the loan file "datastr.kvt": whole scans, scans in parts and in turns on several threads, and one
// record by its number. Scans of the whole file on several threads go through `foldInTurns` (OrderedScan.h),
// which builds on `scanAllInTurns` here; the writes are in LoanWrites.h.

#include "store/DateTime.h"
#include "store/LoanRecord.h"

#include <QByteArrayView>

#include <functional>
#include <optional>

// "datastr.kvt": fixed 456-byte records laid end to end, no header.
inline constexpr const char* loanFileName = "datastr.kvt";

class SystemFile;

enum class OpenMode {
    Tolerant, // a file that cannot be opened counts as one without records
    Checked   // a file that cannot be opened raises EInOutError
};

// Return false to end the scan early.
using RecordStep = std::function<bool(const LoanRecordView&, RecordNumber)>;

// Hands every whole record to `step` in file order, then raises "Read beyond end of file" if a partial
// record follows them.
void scanAll(OpenMode mode, const RecordStep& step);

// The same a run of records at a time, as one read brought them: `count` whole records laid end to end,
// the first of them numbered `first`. Return false to end the scan early.
using RecordRunStep = std::function<bool(const char* records, qsizetype count, RecordNumber first)>;
void scanAllInRuns(OpenMode mode, const RecordRunStep& step);

// The same in up to `mostParts` consecutive parts of the file read at once, each on a thread of its own
// and of `fewestRecordsInAPart` records at least (a small file is one part): `step` gets each part's runs
// in order, with the part's number, and must keep the parts apart. Returns the number of parts.
constexpr RecordNumber fewestRecordsInAPart = 40000;
using PartRunStep = std::function<bool(int part, const char* records, qsizetype count, RecordNumber first)>;
int scanAllInParts(OpenMode mode, int mostParts, const PartRunStep& step);
// For a scan bound by the processor: one part for each of its cores, up to four.
int partsForTheCores();

// The same in blocks of some two thousand records, read on up to `mostThreads` threads at once (one for a
// small file), each thread taking every so many blocks in turn. `work` gets a block on its thread, with
// the thread's number; `inOrder` then gets the same block on the same thread once `inOrder` has returned
// for every block before it: what the threads make at once is put together in file order there. When given,
// `afterTurn` gets the block on the same thread once its turn is over, while later blocks have theirs. A
// failure on one thread stops the others at their next block. Returns the number of threads.
using BlockStep = std::function<void(int thread, const char* records, qsizetype count, RecordNumber first)>;
int scanAllInTurns(OpenMode mode, int mostThreads, const BlockStep& work, const BlockStep& inOrder,
                   const BlockStep& afterTurn = {});

// Record `number` as the file holds it; nothing when the file has no such whole record. The open is checked.
std::optional<TLoanRecord> recordAt(RecordNumber number);

// For the writes, on the file they hold open under its exclusive lock: record `number` if the file holds
// it whole, and every whole record handed to `step` as `scanAll` does (false when `step` ended it early).
std::optional<TLoanRecord> readRecord(SystemFile& file, RecordNumber number);
bool scanOpenFile(SystemFile& file, const RecordStep& step);
