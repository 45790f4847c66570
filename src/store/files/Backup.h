#pragma once

#include "store/files/DataFolder.h"
#include "store/files/Progress.h"

#include <QString>
#include <QStringList>

// Copies the two data files of `data` and its due dates (DueDates.h), those that exist, into `folder` (made
// anew), each under its shared lock so that no copy of the program writes meanwhile, flushed to disk and read
// back to verify; each copy has its file's permission bits (a private ledger stays private). Returns the
// files copied; none, and nothing made, when no file exists. A failed copy removes the folders it made, and
// so does a stop asked for through `progress`, when given (WorkStopped), which is told the bytes copied and
// compared.
QStringList backupTo(const DataFolder& data, const QString& folder, Progress* progress = nullptr);

// A folder in `base` that does not exist yet, named after the moment: korvanta-YYYYMMDD-HHMMSS, with "-002",
// "-003"... after it when one of that name is there, so that the names sort in the order the folders were made.
QString newBackupFolder(const QString& base);

// A backup into a new dated folder in `base` (made if missing), named as `newBackupFolder` names it: the
// folder is made with one call that fails if it is there, so that two backups in one second, by two copies
// of the program, never share one. The folder and the files copied; no folder, and nothing made, when
// no file exists. A failure is raised as what it is (an I/O error is no "File access denied"); a stop asked
// for through `progress` (backupTo) leaves nothing made.
struct Backup {
    QString folder;
    QStringList copied;
};
Backup backUpInto(const DataFolder& data, const QString& base, Progress* progress = nullptr);
