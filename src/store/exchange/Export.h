#pragma once

// The loans written for a spreadsheet or a script: one record at a time as CSV (RFC 4180) or JSON, UTF-8,
// English field names, local ISO 8601 dates with the stored number beside them, and each loan's own due date
// (DueDates.h) as YYYY-MM-DD, empty for none.

#include "store/exchange/Output.h"
#include "store/files/LoanFile.h"
#include "store/files/Progress.h"
#include "store/scan/Scan.h"

#include <QDate>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>

class OutputFile;

// The fields of an exported loan, in the order both forms write them; the import reads its columns by them.
namespace exportField {
enum Field : int {
    Record,
    Direction,
    Person,
    Phone,
    Title,
    Kind,
    LoanDate,
    LoanDateRaw,
    ReturnDate,
    ReturnDateRaw,
    Returned,
    DueDate,
    count
};
} // namespace exportField
// Their names ("record", "direction", …), by exportField::Field.
const QStringList& exportFields();

// What opens an export: the JSON array, or the CSV line that names the fields.
QByteArray exportOpening(bool json);

void writeCsv(Output& out, const LoanRecordView& record, RecordNumber number, std::optional<QDate> due = {});
void writeJson(Output& out, const LoanRecordView& record, RecordNumber number, std::optional<QDate> due = {});

// Which records an export writes, asked on the threads that read them; every record when empty.
using ExportFilter = std::function<bool(const LoanRecordView& record, RecordNumber number)>;

// Formats the file's records on several threads at once, a block at a time, and writes each block in file
// order to `file`, so that memory does not grow with the file. `format(cell, out, record, number)` writes a
// record or nothing, told the fold's cell it works in (FoldCells); `beforeWriting(cell)` is told of each
// block that has something, just before it goes out. What was read before a failure is written all the
// same; the failure is raised then. A loan file that is not there has no records; one there that cannot be
// read raises EInOutError, as does `file` when it cannot be written.
template <typename Format, typename BeforeWriting>
void writeInFileOrder(const DataFolder& folder, std::FILE* file, Format&& format, BeforeWriting&& beforeWriting) {
    FoldCells<std::optional<Output>> blockOf;
    for (int cell = 0; cell < blockOf.size(); ++cell)
        blockOf[cell].emplace(file, Output::Writing::WhenAsked);
    foldInFileOrder<Nothing>(
        folder, OpenMode::CheckedIfThere, blockOf,
        [&](std::optional<Output>& block, const LoanBlock& loans) {
            loans.forEach(
                [&](const LoanRecordView& loan, RecordNumber number) { format(loans.cell, *block, loan, number); });
        },
        [&](Nothing&, std::optional<Output>& block, const LoanBlock& loans) {
            if (block->isEmpty())
                return;
            beforeWriting(loans.cell);
            block->flush();
        })
        .throwFailure();
}

// The one export: the whole document (its opening, the records `keep` accepts in file order, its closing)
// written to `target` (open) and put in its place. Returns the number of records written, once they are on
// disk. Raises EInOutError when the loan file fails (the document written so far is closed, not put in
// place) or the target does (`EInOutError::Of::Output`). When given, `progress` is told the records read of the
// file's, and a stop it is asked for ends the export with the document not put in place (WorkStopped).
qint64 exportLoans(const DataFolder& folder, OutputFile& target, bool json, const ExportFilter& keep = {},
                   Progress* progress = nullptr);
