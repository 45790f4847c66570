#pragma once

// A command of korvanta-tool as the tool's table holds it (Commands.h): its name, its options, its help and
// its run, and what it was given once its arguments are read. Whatever is said of an option (its parsing,
// its help, its completion, its line in the manual page) is made from its entry here.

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

// A text as the tool shows it, in Bulgarian, and as its manual page gives it, in English.
struct Words {
    const char* shown = "";
    const char* english = "";
};

// What a value or an operand is, for the completion: the user's own text (nothing is offered), one of the
// option's `choices`, a file's path or a folder's.
enum class Value { None, Text, Choice, File, Folder };

struct Option {
    const char* name;          // the long name, without "--"
    char letter = 0;           // the short name, if any
    Value value = Value::None; // what its value is; None for an option that takes none
    Words valueName = {};      // "ДНИ" and "DAYS", for an option that takes a value
    const char* choices = "";  // the words a Choice may be, between spaces: "csv json ics"
    int excludes = 0;          // options of one command with the same number exclude each other: [--lent|--borrowed]
    const char* help = "";     // its line in the help
    const char* manual = "";   // what the manual page says of it, plain text (its value named in English)

    bool takesValue() const { return value != Value::None; }
};

// What a command takes besides its options: how they are named in the usage ("N", "[ПАПКА]"), what they are
// for the completion, and how many it takes at the most.
struct Operands {
    Words names = {};
    Value value = Value::Text;
    int most = 0;
};

// Each command works on the files of the data folder once its arguments are known to be good and ask for more
// than help, writes its results to standard output (or the file it is told to) and its messages to standard
// error, and returns its exit status (ExitStatus.h); trouble it raises, as Failure.h says.
struct Command {
    const char* name;
    const char* summary;     // one line for the list of commands
    const char* description; // the command's help, above its options: what it does, in brief
    std::vector<Option> options = {};
    Operands operands = {};
    // The usage, for a command of several forms; the others' is made from the operands and the options.
    Words forms = {};
    int (*run)(const Invocation&) = nullptr;
    // Whether the command lays out pages with these arguments: fonts then need a (windowless) GUI application.
    bool (*laysOutPages)(const Invocation&) = nullptr;
};
