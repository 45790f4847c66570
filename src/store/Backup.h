#pragma once

#include <QString>
#include <QStringList>

// Copies the two data files that exist into `folder` (made anew), each under its shared lock so that no
// copy of the program writes meanwhile, flushed to disk and read back to verify. Returns the files copied;
// none, and nothing made, when neither file exists. A failed copy removes the folders it made.
QStringList backupTo(const QString& folder);
