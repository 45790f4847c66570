#pragma once

// The loans written for a spreadsheet or a script: one record at a time as CSV (RFC 4180) or JSON, UTF-8,
// English field names, local ISO 8601 dates with the stored number beside them.

#include "store/LoanFile.h"
#include "store/Output.h"

#include <QStringList>

// What opens an export: the JSON array, or the CSV line that names the fields, in the order both forms
// write them.
QByteArray exportOpening(bool json);
// The fields of a record in that order, by their names.
const QStringList& exportFields();

void writeCsv(Output& out, const LoanRecordView& record, RecordNumber number);
void writeJson(Output& out, const LoanRecordView& record, RecordNumber number);

// Whether an output written to `path` would land on one of the two data files in `dataFolder`, however it
// is named: by the file itself when both exist, else by where they would lie (QSaveFile follows links, even
// one to a file not yet made), the folder compared as a file too (a link to it, a bind mount of it).
bool isDataFile(const QString& path, const DataFolder& dataFolder);
