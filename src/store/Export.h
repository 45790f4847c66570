#pragma once

// The loans written for a spreadsheet or a script: one record at a time as CSV (RFC 4180) or JSON, UTF-8,
// English field names, local ISO 8601 dates with the stored number beside them.

#include "store/LoanFile.h"
#include "store/Output.h"

#include <QStringList>

// The fields of a record, in the order both forms write them.
const QStringList& exportFields();

void writeCsv(Output& out, const LoanRecordView& record, RecordNumber number);
void writeJson(Output& out, const LoanRecordView& record, RecordNumber number);
