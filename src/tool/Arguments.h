#pragma once

// korvanta-tool's command line: `korvanta-tool [-C DIR] COMMAND [OPTIONS] [OPERANDS]`. `-C DIR` (also `-CDIR`,
// `--directory DIR`, `--directory=DIR`) may stand before the command or among its options; each is taken
// from the folder the one before it named, as `git -C` does. An option's value follows it (`--format csv`,
// `--format=csv`, `-o FILE`, `-oFILE`); `--` ends the options; an operand may begin with "-" when a digit
// follows it (a negative record number, refused by its command in words of its own). The values a command
// reads from its arguments (numbers, paths) are read here too.

#include "tool/Command.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct CommandLine {
    const Command* command = nullptr; // none when only the tool's own help or version is asked for
    bool help = false;
    bool version = false;
    Invocation invocation;
};

// `startFolder` is the folder the tool was started in, `defaultDataFolder` Korvanta's own. When the
// arguments are wrong, nothing, and `error` says why.
std::optional<CommandLine> readCommandLine(const QStringList& arguments, const QString& startFolder,
                                           const QString& defaultDataFolder, QString* error);

// The options the tool takes before the command and among its options alike (-C, --help, --version).
const std::vector<const Option*>& toolOptions();
// The options a command takes: its own, then -C and --help.
std::vector<const Option*> commandOptions(const Command& command);

// --format FORMAT, one of `choices` ("csv json").
Option formatOption(const char* choices, const char* help, const char* manual);
// --yes: the command writes what without it it only shows.
Option yesOption(const char* help, const char* manual);
// An option whose value is a number of days (ДНИ, DAYS), read with `number`.
Option daysOption(const char* name, const char* help, const char* manual);

// A whole number from `least` up; refused, with what `what` wants, when the value is not one.
qint64 number(const QString& value, const char* what, qint64 least);

// The refusal of an empty path, which names no file, though Qt would take it for the folder it is taken from
// (`"$UNSET"`).
QString emptyPath();
