#include "tool/Arguments.h"

#include "tool/Commands.h"
#include "tool/Failure.h"

#include <QDir>

#include <algorithm>

namespace {

const Option directoryOption{"directory", 'C', "ПАПКА", "работи като стартирана в ПАПКА (като git -C)"};
const Option helpOption{"help", 'h', nullptr, "показва тази помощ"};
const Option versionOption{"version", 'V', nullptr, "показва версията"};

using Options = std::vector<const Option*>;

// Taken before the command and among its options alike.
const Options toolOptions = {&directoryOption, &helpOption, &versionOption};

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
    const qsizetype equals = isLong ? argument.indexOf(QLatin1Char('=')) : -1;
    const QString name = isLong ? argument.mid(2, equals < 0 ? -1 : equals - 2) : argument.mid(1, 1);
    const auto option = std::find_if(known.begin(), known.end(), [&](const Option* candidate) {
        return isLong ? name == QLatin1String(candidate->name) : name == QLatin1Char(candidate->letter);
    });
    const std::optional<QString> attached = isLong
                                                ? (equals < 0 ? std::nullopt : std::optional(argument.mid(equals + 1)))
                                                : (argument.size() > 2 ? std::optional(argument.mid(2)) : std::nullopt);
    if (option == known.end() || (!isLong && attached && !(*option)->valueName))
        return QStringLiteral("непозната опция %1").arg(isLong ? argument.left(equals < 0 ? -1 : equals) : argument);
    const Option& found = **option;
    QString value;
    if (!found.valueName && attached)
        return QStringLiteral("опцията %1 не приема стойност").arg(shownName(found));
    if (found.valueName) {
        if (!attached && *at == arguments.size())
            return QStringLiteral("опцията %1 иска %2").arg(argument, QString::fromUtf8(found.valueName));
        value = attached ? *attached : arguments.at((*at)++);
    }
    Invocation& invocation = line.invocation;
    if (&found == &directoryOption) {
        invocation.startFolder = invocation.path(value);
        invocation.dataFolder = DataFolder(invocation.startFolder);
    } else if (&found == &helpOption) {
        line.help = true;
    } else if (&found == &versionOption) {
        line.version = true;
    } else {
        invocation.options.insert(QLatin1String(found.name), value);
    }
    return std::nullopt;
}

Options commandOptions(const Command& command) {
    Options options;
    for (const Option& option : command.options)
        options.push_back(&option);
    options.push_back(&directoryOption);
    options.push_back(&helpOption);
    return options;
}

// Option lines, their descriptions in one column.
QString optionLines(const Options& options) {
    const auto left = [](const Option& option) {
        QString text = option.letter ? QStringLiteral("-%1, ").arg(QLatin1Char(option.letter)) : QStringLiteral("    ");
        text += shownName(option);
        if (option.valueName)
            text += QLatin1Char(' ') + QString::fromUtf8(option.valueName);
        return text;
    };
    qsizetype width = 0;
    for (const Option* option : options)
        width = std::max(width, left(*option).size());
    QString lines = QStringLiteral("Опции:\n");
    for (const Option* option : options)
        lines += QStringLiteral("  %1  %2\n").arg(left(*option).leftJustified(width), QString::fromUtf8(option->help));
    return lines;
}

const QString dataFolderNote =
    QStringLiteral("С -C ПАПКА данните са в ПАПКА и относителните пътища се вземат спрямо нея. Без -C данните\n"
                   "са в папката на Korvanta, ${XDG_DATA_HOME:-~/.local/share}/korvanta, а относителните пътища\n"
                   "се вземат спрямо текущата папка.\n");

const QString exitNote = QStringLiteral("Изход: 0 готово (или без забележки), 1 забележка или отказ, 2 проблем\n"
                                        "(грешни аргументи, файл, който не може да се прочете или запише).\n");

} // namespace

std::optional<CommandLine> readCommandLine(const QStringList& arguments, const QString& startFolder,
                                           const QString& defaultDataFolder, QString* error) {
    CommandLine line;
    line.invocation.startFolder = startFolder;
    line.invocation.dataFolder = DataFolder(defaultDataFolder);
    Options known = toolOptions;
    bool optionsEnded = false;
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
            known = commandOptions(**found);
            optionsEnded = false;
            ++at;
        } else {
            line.invocation.operands << argument;
            ++at;
        }
    }
    if (!line.command && !line.help && !line.version) {
        *error = QStringLiteral("няма команда");
        return std::nullopt;
    }
    if (line.command && !line.help && line.invocation.operands.size() > line.command->mostOperands) {
        *error = QStringLiteral("излишен аргумент: %1").arg(line.invocation.operands.last());
        return std::nullopt;
    }
    return line;
}

QString toolHelp() {
    QString help = QStringLiteral("Употреба: korvanta-tool [-C ПАПКА] КОМАНДА [ОПЦИИ]\n\n"
                                  "Прави с двата файла на Korvanta това, което прозорците не могат.\n\n"
                                  "Команди:\n");
    for (const Command* command : commands())
        help += QStringLiteral("  %1  %2\n")
                    .arg(QString::fromUtf8(command->name).leftJustified(12), QString::fromUtf8(command->summary));
    help += QLatin1Char('\n') + optionLines(toolOptions) + QLatin1Char('\n');
    help += dataFolderNote + QStringLiteral("korvanta-tool КОМАНДА --help описва командата.\n\n") + exitNote;
    return help;
}

QString commandHelp(const Command& command) {
    QString help = QStringLiteral("Употреба: korvanta-tool [-C ПАПКА] %1").arg(QString::fromUtf8(command.name));
    if (*command.usage)
        help += QLatin1Char(' ') + QString::fromUtf8(command.usage);
    help += QStringLiteral("\n\n%1\n\n").arg(QString::fromUtf8(command.description));
    return help + optionLines(commandOptions(command)) + QLatin1Char('\n') + dataFolderNote;
}

QString Invocation::path(const QString& given) const {
    return QDir::cleanPath(QDir(startFolder).absoluteFilePath(given));
}

qint64 number(const QString& value, const char* what, qint64 least) {
    bool ok = false;
    const qint64 parsed = value.toLongLong(&ok);
    if (!ok || parsed < least)
        refuse(QStringLiteral("%1: нужно е цяло число от %2 нагоре, не \"%3\"")
                   .arg(QString::fromUtf8(what))
                   .arg(least)
                   .arg(value));
    return parsed;
}

QString emptyPath() {
    return QStringLiteral("празен път: дайте име на файл или папка");
}
