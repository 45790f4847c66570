#pragma once

// A command of korvanta-tool as the tool's table holds it (Commands.h): its name, its options, its help and
// its run, and what it was given once its arguments are read.

#include "store/files/DataFolder.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

// What a command was given, once its arguments are parsed.
struct Invocation {
    QMap<QString, QString> options; // by long name; an option without a value holds an empty one
    QStringList operands;
    QString startFolder;              // absolute: where the command counts as started (-C DIR, or where it is)
    DataFolder dataFolder{QString()}; // absolute: where the data files are read and written

    bool isSet(const char* option) const { return options.contains(QLatin1String(option)); }
    QString value(const char* option) const { return options.value(QLatin1String(option)); }
    // A path from the command line as a shell user means it: a relative one is taken from the start folder.
    QString path(const QString& given) const;
};

struct Option {
    const char* name;                // the long name, without "--"
    char letter = 0;                 // the short name, if any
    const char* valueName = nullptr; // for an option that takes a value
    const char* help = "";
};

// Each command works on the files of the data folder once its arguments are known to be good and ask for more
// than help, writes its results to standard output (or the file it is told to) and its messages to standard
// error, and returns its exit status (ExitStatus.h); trouble it raises, as Failure.h says.
struct Command {
    const char* name;
    const char* usage;       // what follows the name in the usage line
    const char* summary;     // one line for the list of commands
    const char* description; // the command's help, above its options
    std::vector<Option> options;
    int mostOperands = 0;
    int (*run)(const Invocation&) = nullptr;
    // Whether the command lays out pages with these arguments: fonts then need a (windowless) GUI application.
    bool (*laysOutPages)(const Invocation&) = nullptr;
};
