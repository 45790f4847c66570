#pragma once

// The only writes to the loan file of a data folder: a new loan appended, a return date stamped into one record, and a
// return undone. Each is on disk when it returns, and each opens the file as `lockedLoanFile` (Journal.h) does: a write
// of many loans that a kill left unfinished is put back first.

#include "store/files/LoanFile.h"

#include <optional>

// Writes the record after the last whole one (over a partial tail), creating the file if there is none.
// The record is on disk when this returns.
void appendRecord(const DataFolder& folder, const TLoanRecord& record);
// The same for whole records laid end to end, in one journalled write under the file's exclusive lock: on
// disk when this returns, or, on a failure or a kill, the file as it was (after a kill, once the next writer
// has put it back).
void appendRecords(const DataFolder& folder, QByteArrayView records);

// Stamps `returnDate` into one record, written back byte for byte otherwise: record `preferred` when
// `fits` accepts it, else the first record `fits` accepts. Returns the number of the record written, or
// nothing when none fits. The open is checked.
std::optional<RecordNumber> rewriteReturnDate(const DataFolder& folder, RecordNumber preferred, const RecordStep& fits,
                                              TDateTime returnDate);

enum class Reopening { Reopened, NotReturned, NoSuchRecord, NotTheOneShown };
// Undoes a return: writes 0 into the return date of record `number`, every other byte as it was, under
// the file's exclusive lock; on disk when this returns. When given, `shown` must accept the record as the
// file holds it under that lock, or nothing is written: the loan the user confirmed may have changed since.
Reopening reopenRecord(const DataFolder& folder, RecordNumber number, const RecordStep& shown = {});
