#pragma once

// The commands of korvanta-tool. Each takes its own arguments (its name first) and the data folder, which it
// enters once its arguments are known to be good and ask for more than help, writes its results to standard
// output and its messages to standard error, and returns the exit status: 0 done (or clean), 1 a finding or
// a refusal, 2 trouble (bad arguments, a missing data folder, a file that cannot be read or written).

#include <QString>
#include <QStringList>

int outstandingCommand(const QStringList& arguments, const QString& dataFolder);
int peopleCommand(const QStringList& arguments, const QString& dataFolder);
int exportCommand(const QStringList& arguments, const QString& dataFolder);
int checkCommand(const QStringList& arguments, const QString& dataFolder);
int backupCommand(const QStringList& arguments, const QString& dataFolder);
int reopenCommand(const QStringList& arguments, const QString& dataFolder);
