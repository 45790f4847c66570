/*
 * Makes the Bulgarian help texts, and the usage line in either language, from the table's entries.
 * `usage` joins the operands and the options into one line; `commandHelp` puts it above the
 * description and the option lines, and `toolHelp` lists the commands instead. Both end in the
 * same fixed notes, so the wording on folders and on the manual stays alike.
 */
#include "tool/Help.h"

#include "tool/Arguments.h"
#include "tool/Commands.h"

#include <algorithm>

namespace {

// The short name wins where there is one, to keep the usage line short; the option lines show
// both.
QString shownName(const Option& option) {
    return option.letter ? QStringLiteral("-%1").arg(QLatin1Char(option.letter))
                         : QStringLiteral("--") + QLatin1String(option.name);
}

// "--older-than ДНИ", "--format csv|json|ics", "-o ФАЙЛ".
QString usageOf(const Option& option, bool english) {
    QString text = shownName(option);
    if (option.value == Value::Choice)
        text += QLatin1Char(' ') + QString::fromUtf8(option.choices).replace(QLatin1Char(' '), QLatin1Char('|'));
    else if (option.takesValue())
        text += QLatin1Char(' ') + QString::fromUtf8(english ? option.valueName.english : option.valueName.shown);
    return text;
}

// Option lines, their descriptions in one column.
QString optionLines(const std::vector<const Option*>& options) {
    // Four spaces stand in for a missing "-o, ", which is as wide, so that the long names begin in
    // the same column.
    const auto left = [](const Option& option) {
        QString text = option.letter ? QStringLiteral("-%1, ").arg(QLatin1Char(option.letter)) : QStringLiteral("    ");
        text += QStringLiteral("--") + QLatin1String(option.name);
        if (option.takesValue())
            text += QLatin1Char(' ') + QString::fromUtf8(option.valueName.shown);
        return text;
    };
    // The width has to be known before the first line is written, hence two passes over the
    // options.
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

const QString exitNote = QStringLiteral("Изход: 0 готово (или без забележки), 1 забележка или отказ, 2 проблем.\n");

// The help says in brief; the reference is the manual page.
const QString manualNote =
    QStringLiteral("Подробно за командите, опциите, вноса, парите и изхода: man korvanta-tool\n");

} // namespace

QString usage(const Command& command, bool english) {
    // An empty text means the command has no forms of its own; the test looks at the first
    // character, so the pointer must not be null.
    if (*(english ? command.forms.english : command.forms.shown))
        return QString::fromUtf8(english ? command.forms.english : command.forms.shown);
    QStringList parts;
    if (const Words& names = command.operands.names; *names.shown)
        parts << QString::fromUtf8(english ? names.english : names.shown);
    // The inner loop moves the iterator, so the outer one has no step of its own.
    for (auto option = command.options.begin(); option != command.options.end();) {
        QStringList together{usageOf(*option, english)};
        const int excludes = option->excludes;
        // The step comes first in the condition, so it is taken even when `excludes` is 0 and the
        // loop ends. Only neighbours are joined: numbers 1, 1, 0 give "[a|b] [c]", but 1, 0, 1
        // give three separate brackets. Options that exclude each other must therefore stand
        // together in the command's list.
        while (++option != command.options.end() && excludes != 0 && option->excludes == excludes)
            together << usageOf(*option, english);
        parts << QLatin1Char('[') + together.join(QLatin1Char('|')) + QLatin1Char(']');
    }
    return parts.join(QLatin1Char(' '));
}

QString toolHelp() {
    QString help = QStringLiteral("Употреба: korvanta-tool [-C ПАПКА] КОМАНДА [ОПЦИИ]\n\n"
                                  "Прави с двата файла на Korvanta това, което прозорците не могат.\n\n"
                                  "Команди:\n");
    // Names are padded to 12 characters but not cut; a longer one would push its summary out of
    // the column.
    for (const Command* command : commands())
        help += QStringLiteral("  %1  %2\n")
                    .arg(QString::fromUtf8(command->name).leftJustified(12), QString::fromUtf8(command->summary));
    help += QLatin1Char('\n') + optionLines(toolOptions()) + QLatin1Char('\n');
    return help + dataFolderNote + QStringLiteral("\nkorvanta-tool КОМАНДА --help описва командата накратко.\n") +
           exitNote + manualNote;
}

QString commandHelp(const Command& command) {
    QString help = QStringLiteral("Употреба: korvanta-tool [-C ПАПКА] %1").arg(QString::fromUtf8(command.name));
    // A command without operands and options gets no trailing space after its name.
    if (const QString rest = usage(command); !rest.isEmpty())
        help += QLatin1Char(' ') + rest;
    help += QStringLiteral("\n\n%1\n\n").arg(QString::fromUtf8(command.description));
    return help + optionLines(commandOptions(command)) + QLatin1Char('\n') + dataFolderNote + QLatin1Char('\n') +
           manualNote;
}
