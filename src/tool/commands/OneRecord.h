#pragma once

// A record the command line names by its number, as `reopen` and `due` show it before they change it.

#include "tool/Command.h"

#include "store/files/LoanRecord.h"

#include <QString>

// The record number an operand gives; refused when it is not one.
RecordNumber recordNumber(const QString& operand);

// Refuses a record number the loan file does not hold, in words that say which ones it does.
[[noreturn]] void refuseMissingRecord(const DataFolder& folder, RecordNumber record);
