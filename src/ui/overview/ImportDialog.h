#pragma once

// The overview's import: a file chosen in a dialog, checked whole by the store's import, then its faults
// or what it would add in a box, and once confirmed, the loans written as korvanta-tool import writes them.

#include "store/exchange/Import.h"
#include "store/files/DataFolder.h"

#include <QString>

class QWidget;

// Asks for the file, whose loans go into `folder`; true when loans were written.
bool importLoans(QWidget* parent, const DataFolder& folder);
// The same for a file already chosen, read as what it is (a JSON array or a CSV table), whatever its name;
// the checking and the writing show their progress over `parent`.
bool importLoansFrom(const DataFolder& folder, const QString& path, QWidget* parent = nullptr);
