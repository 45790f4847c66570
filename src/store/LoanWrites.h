#pragma once

// The only writes to the loan file of a data folder: a new loan appended, a return date stamped into one record, and a
// return undone. Each is on disk when it returns.

#include "store/LoanFile.h"
#include "store/SystemFile.h"

#include <optional>
#include <vector>

// Writes the record after the last whole one (over a partial tail), creating the file if there is none.
// The record is on disk when this returns.
void appendRecord(const DataFolder& folder, const TLoanRecord& record);
// The same for whole records laid end to end, in one write under the file's exclusive lock: on disk when
// this returns, or, on a failure, the file as it was.
void appendRecords(const DataFolder& folder, QByteArrayView records);

// A return date written into record `number` as a return writes it, over the date `before` it held.
struct ReturnDateWrite {
    RecordNumber number;
    TDateTime returnDate;
    TDateTime before;
};
// Appends whole records after the last whole one and writes each return date, in one step under the file's
// exclusive lock, provided the file is still as `expected` (its stamp; a size of -1 for no file) says: false,
// with nothing written, when it is not. On disk when this returns; a failure puts the file back as it was.
bool appendAndStampReturns(const DataFolder& folder, const FileStamp& expected, QByteArrayView records,
                           const std::vector<ReturnDateWrite>& returns);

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
