/*
 * Turns the tool's arguments into a CommandLine, from left to right in one pass. Until a command
 * is met only the tool's options are known; from then on the command's own list replaces them, and
 * what is no option becomes an operand. readOption applies each option at once, so a -C changes
 * how the paths of later ones are resolved. Wrong arguments come back as a text for the caller,
 * while a wrong number goes to `refuse`. The rest builds options that commands share and reads
 * their values.
 */
#include "tool/Arguments.h"

#include "tool/Commands.h"
#include "tool/Failure.h"

#include <QDir>

#include <algorithm>

namespace {

// readOption recognises this option and the two below by their address, not their name, so the
// lists of known options must point at these very objects.
const Option directoryOption{
    .name = "directory",
    .letter = 'C',
    .value = Value::Folder,
    .valueName = {"ПАПКА", "DIR"},
    .help = "работи като стартирана в ПАПКА (като git -C)",
    .manual = R"(Runs as if started in DIR, as git -C does: the data files are read there, and relative paths on
the command line are taken from there. It may stand before the command or among its options; a
relative DIR is taken from the one before it. Without it the data files are Korvanta's own, in
${XDG_DATA_HOME:-~/.local/share}/korvanta, and relative paths are taken from the current folder.)"};
const Option helpOption{.name = "help",
                        .letter = 'h',
                        .help = "показва тази помощ",
                        .manual = "Shows the commands in brief, or with a command, what it does and its options."};
const Option versionOption{
    .name = "version", .letter = 'V', .help = "показва версията", .manual = "Shows the version."};

using Options = std::vector<const Option*>;

// "-" alone and "-5" are not options and go on as a command or an operand.
bool isOption(const QString& argument) {
    return argument.size() > 1 && argument.front() == QLatin1Char('-') && !argument.at(1).isDigit();
}

QString shownName(const Option& option) {
    return QStringLiteral("--") + QLatin1String(option.name);
}

// Reads the option at `arguments[*at]` and its value into `line`, moving `*at` past them; the error's text
// when it is wrong.
std::optional<QString> readOption(const QStringList& arguments, qsizetype* at, const Options& known,
                                  CommandLine& line) {
    const QString argument = arguments.at((*at)++);
    const bool isLong = argument.startsWith(QLatin1String("--"));
    // Only a long option is split at "=": "-o=x" gives the option "o" the value "=x".
    const qsizetype equals = isLong ? argument.indexOf(QLatin1Char('=')) : -1;
    // For "--format=csv" `equals` is 8, and the 6 characters from the third on are the name. A
    // length of -1 takes everything to the end.
    const QString name = isLong ? argument.mid(2, equals < 0 ? -1 : equals - 2) : argument.mid(1, 1);
    const auto option = std::find_if(known.begin(), known.end(), [&](const Option* candidate) {
        return isLong ? name == QLatin1String(candidate->name) : name == QLatin1Char(candidate->letter);
    });
    // An empty value differs from none: "--format=" attaches an empty string and leaves the next
    // argument alone, while "--format" takes it.
    const std::optional<QString> attached = isLong
                                                ? (equals < 0 ? std::nullopt : std::optional(argument.mid(equals + 1)))
                                                : (argument.size() > 2 ? std::optional(argument.mid(2)) : std::nullopt);
    // Short switches are not bundled: "-hV" is refused whole as unknown, not read as -h and -V.
    if (option == known.end() || (!isLong && attached && !(*option)->takesValue()))
        return QStringLiteral("непозната опция %1").arg(isLong ? argument.left(equals < 0 ? -1 : equals) : argument);
    const Option& found = **option;
    QString value;
    if (!found.takesValue() && attached)
        return QStringLiteral("опцията %1 не приема стойност").arg(shownName(found));
    if (found.takesValue()) {
        // Whatever comes next is the value, even when it begins with "-", so only the end of the
        // arguments leaves the option without one.
        if (!attached && *at == arguments.size())
            return QStringLiteral("опцията %1 иска %2").arg(argument, QString::fromUtf8(found.valueName.shown));
        value = attached ? *attached : arguments.at((*at)++);
    }
    Invocation& invocation = line.invocation;
    if (&found == &directoryOption) {
        // The path is resolved before the assignment, against the folder of the -C before it:
        // started in /x, "-C a -C b" ends in /x/a/b. The data folder then follows the new folder.
        invocation.startFolder = invocation.path(value);
        invocation.dataFolder = DataFolder(invocation.startFolder);
    } else if (&found == &helpOption) {
        line.help = true;
    } else if (&found == &versionOption) {
        line.version = true;
    } else {
        // Kept under the long name even when the letter was typed, so a command looks in one
        // place. A switch is kept with an empty value.
        invocation.options.insert(QLatin1String(found.name), value);
    }
    return std::nullopt;
}

} // namespace

std::optional<CommandLine> readCommandLine(const QStringList& arguments, const QString& startFolder,
                                           const QString& defaultDataFolder, QString* error) {
    CommandLine line;
    line.invocation.startFolder = startFolder;
    line.invocation.dataFolder = DataFolder(defaultDataFolder);
    Options known = toolOptions();
    bool optionsEnded = false;
    // `at` is moved in the branches, since an option may take one argument or two.
    for (qsizetype at = 0; at < arguments.size();) {
        const QString& argument = arguments.at(at);
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            ++at;
        } else if (!optionsEnded && isOption(argument)) {
            if (const auto wrong = readOption(arguments, &at, known, line)) {
                *error = *wrong;
                return std::nullopt;
            }
        } else if (!line.command) {
            const auto found = std::find_if(commands().begin(), commands().end(),
                                            [&](const Command* command) { return argument == command->name; });
            if (found == commands().end()) {
                *error = QStringLiteral("непозната команда %1").arg(argument);
                return std::nullopt;
            }
            line.command = *found;
            // --version is not in this list, so after a command it is unknown unless the command
            // has such an option itself.
            known = commandOptions(**found);
            // A "--" before the command ends only the tool's options; those of the command are
            // read again after its name.
            optionsEnded = false;
            ++at;
        } else {
            line.invocation.operands << argument;
            ++at;
        }
    }
    // Checked after the loop, so --help or --version counts wherever it was accepted. An unknown
    // option or command has already been refused by then, even beside --help.
    if (!line.command && !line.help && !line.version) {
        *error = QStringLiteral("няма команда");
        return std::nullopt;
    }
    // Help is shown whatever the number of operands. Only too many are refused here, not too few.
    if (line.command && !line.help && line.invocation.operands.size() > line.command->operands.most) {
        *error = QStringLiteral("излишен аргумент: %1").arg(line.invocation.operands.last());
        return std::nullopt;
    }
    return line;
}

const std::vector<const Option*>& toolOptions() {
    static const Options options = {&directoryOption, &helpOption, &versionOption};
    return options;
}

// The pointers lead to the options the command holds, not to copies, so these must stay in place
// while the list is used. They stand first, and as readOption takes the first match, a command's
// option wins over a shared one of the same name or letter.
std::vector<const Option*> commandOptions(const Command& command) {
    Options options;
    for (const Option& option : command.options)
        options.push_back(&option);
    options.push_back(&directoryOption);
    options.push_back(&helpOption);
    return options;
}

// An absolute path keeps its own root; "../c" from /a/b becomes /a/c. The ".." is resolved in the
// text alone, without following symbolic links.
QString Invocation::path(const QString& given) const {
    return QDir::cleanPath(QDir(startFolder).absoluteFilePath(given));
}

// `choices` is only carried along: readOption stores the value as typed, without comparing it with
// them.
Option formatOption(const char* choices, const char* help, const char* manual) {
    return {.name = "format",
            .value = Value::Choice,
            .valueName = {"ФОРМАТ", "FORMAT"},
            .choices = choices,
            .help = help,
            .manual = manual};
}

Option yesOption(const char* help, const char* manual) {
    return {.name = "yes", .help = help, .manual = manual};
}

// Kept as text, so a value that is no number is noticed only when `number` reads it.
Option daysOption(const char* name, const char* help, const char* manual) {
    return {.name = name, .value = Value::Text, .valueName = {"ДНИ", "DAYS"}, .help = help, .manual = manual};
}

qint64 number(const QString& value, const char* what, qint64 least) {
    bool ok = false;
    const qint64 parsed = value.toLongLong(&ok);
    // toLongLong gives 0 for a text that is no number or does not fit, so `ok` is tested too: with
    // `least` 0 that result would pass. The value is put into the message last, so that a "%1"
    // typed in it is not filled in.
    if (!ok || parsed < least)
        refuse(QStringLiteral("%1: нужно е цяло число от %2 нагоре, не \"%3\"")
                   .arg(QString::fromUtf8(what))
                   .arg(least)
                   .arg(value));
    return parsed;
}

// Only makes the text; testing for an empty path and refusing it are the caller's part.
QString emptyPath() {
    return QStringLiteral("празен път: дайте име на файл или папка");
}
