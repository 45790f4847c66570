#pragma once

// The due dates as an iCalendar file (RFC 5545): one to-do a loan still out that has a due date, due on that
// day, with an alarm on its morning, so that a calendar program reminds of it.

#include "store/exchange/Export.h"
#include "store/exchange/Output.h"
#include "store/files/DueDates.h"

// What opens the calendar, and what closes it.
QByteArray calendarOpening();
QByteArray calendarClosing();
// The to-do of a loan due on `due`, stamped with the moment `stamp` (UTC, as DTSTAMP wants it).
void writeTodo(Output& out, const LoanRecordView& loan, RecordNumber number, QDate due, const QDateTime& stamp);

// The calendar of the folder's loans still out that have a due date (their own or the default period's) and
// that `keep` accepts, written to `target` (open) and put in its place as the export is. Returns the to-dos
// written, once they are on disk. Raises as exportLoans does.
qint64 exportCalendar(const DataFolder& folder, const DueDates& dates, OutputFile& target,
                      const ExportFilter& keep = {});
