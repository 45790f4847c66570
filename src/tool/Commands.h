#pragma once

// The commands of korvanta-tool. Each takes its own arguments (its name first), writes its results to
// standard output and its messages to standard error, and returns the exit status: 0 done (or clean),
// 1 a finding or a refusal, 2 trouble (bad arguments, a file that cannot be read or written).

#include <QStringList>

int outstandingCommand(const QStringList& arguments);
int peopleCommand(const QStringList& arguments);
int exportCommand(const QStringList& arguments);
int checkCommand(const QStringList& arguments);
int backupCommand(const QStringList& arguments);
int reopenCommand(const QStringList& arguments);
