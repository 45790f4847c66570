#pragma once

// The overview's import: a file chosen in a dialog, checked whole by the store's import, then its faults
// or what it would add in a box, and once confirmed, the loans written as korvanta-tool import writes them.

#include "store/DataFolder.h"
#include "store/Import.h"

#include <QString>

class QWidget;

// Asks for the file, whose loans go into `folder`; true when loans were written.
bool importLoans(QWidget* parent, const DataFolder& folder);
// The same for a file already chosen; the checking and the writing show their progress over `parent`.
bool importLoansFrom(const DataFolder& folder, const QString& path, ImportFormat format, QWidget* parent = nullptr);
// The format of the files the dialog was showing ("CSV (*.csv)", "JSON (*.json)"), or for every file the
// one its name tells (".json", else CSV).
ImportFormat importFormatOf(const QString& path, const QString& chosenFiles);
