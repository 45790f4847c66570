#pragma once

// How trouble reaches the user: a line on standard error in the tool's words, and exit status 2. A failure of
// the files is the store's EInOutError, of the program's own files or of the output or input the user named;
// a command refuses what no file failure stands for (a wrong argument, a path it will not write) with
// `refuse`. Either way a command raises it, and `exitStatus` alone turns it into its words and its status.

#include "store/files/DataFolder.h"
#include "store/files/DueDates.h"

#include <QString>

#include <functional>
#include <initializer_list>

class EInOutError;

// A command's refusal, in words: for trouble that is no failure of a file.
struct Refused {
    QString words;
};
[[noreturn]] void refuse(const QString& words);

// A line on standard error, "korvanta-tool: " and `words` on one line, its control characters escaped.
void complain(const QString& words);
// The same, for trouble that ends the tool before any command: its exit status.
int fail(const QString& words);

// A failure of the store in words, with the text the windows' error box shows for it.
QString described(const EInOutError& error);

// Runs `work` and returns its exit status; trouble it raises is said and is exit status 2. `outputName` is
// where its results go, in messages.
int exitStatus(const std::function<int()>& work, const QString& outputName);

// The same for a command's work on the folder's files, its results going to `outputName`: refused when that
// is standard output sent into a data file of `folder`.
int running(const DataFolder& folder, const QString& outputName, const std::function<int()>& work);

// Refuses the data files named that exist but cannot be read: the store's reading passes over a file it cannot
// open as if it held nothing, which a command must never report as a result.
void refuseUnreadable(const DataFolder& folder, std::initializer_list<const char*> names);

// The folder's due dates, or none when its file is refused, the user told why on standard error: the loans
// then show as they would without due dates.
DueDates dueDatesOrSaidWhyNot(const DataFolder& folder);
