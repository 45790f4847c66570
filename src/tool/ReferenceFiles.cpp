// korvanta-tool-reference: the manual page and the bash completion of korvanta-tool, made at build time from the
// tool's table of commands (Commands.h), so that each option is written once. Fills a template's markers:
//   korvanta-tool-reference manual korvanta-tool.1.in korvanta-tool.1
//   korvanta-tool-reference completion korvanta-tool.bash-completion.in korvanta-tool.bash-completion
// In the manual page `@COMMAND name@` stands for a command's heading and synopsis, `@OPTIONS name@` for its
// options and `@OPTIONS@` for the tool's own; in the completion `@NAME@` stands for one of its lists. A command
// the template leaves out, a marker it does not know, or a file it cannot read or write is an error (exit 1).
#include "tool/Arguments.h"
#include "tool/Commands.h"
#include "tool/Help.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

struct Failed {
    QString why;
};

const Command& commandNamed(const QString& name) {
    for (const Command* command : commands()) {
        if (name == QLatin1String(command->name))
            return *command;
    }
    throw Failed{QStringLiteral("no command %1").arg(name)};
}

// Plain text as roff shows it, the words in `italic` (the value an option names) in italics.
QString roff(const QString& plain, const QStringList& italic = {}) {
    QString text = plain;
    text.replace(QLatin1Char('\\'), QLatin1String("\\e")).replace(QLatin1Char('-'), QLatin1String("\\-"));
    for (const QString& word : italic) {
        if (!word.isEmpty())
            text.replace(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(word))),
                         QStringLiteral("\\fI%1\\fR").arg(word));
    }
    // A line of text that began with a control character would be read as a request.
    static const QRegularExpression request(QStringLiteral("^(?=[.'])"), QRegularExpression::MultilineOption);
    return text.replace(request, QStringLiteral("\\&"));
}

// A usage line in roff: what is typed as it stands in bold, what stands for a value (DAYS, FILE) in italics,
// the brackets and bars as they are.
QString roffUsage(const QString& usage) {
    static const QRegularExpression word(QStringLiteral("[\\w-]+"), QRegularExpression::UseUnicodePropertiesOption);
    QString text;
    qsizetype at = 0;
    for (auto found = word.globalMatch(usage); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        text += usage.mid(at, match.capturedStart() - at);
        const QString typed = match.captured();
        const bool standsForValue = typed == typed.toUpper() && typed.front().isLetter();
        text += (standsForValue ? QStringLiteral("\\fI%1\\fR") : QStringLiteral("\\fB%1\\fR")).arg(roff(typed));
        at = match.capturedEnd();
    }
    return text + usage.mid(at);
}

QString manualOptions(const std::vector<const Option*>& options) {
    QStringList lines;
    for (const Option* option : options) {
        QString head;
        if (option->letter)
            head += QStringLiteral("\\fB\\-%1\\fR, ").arg(QLatin1Char(option->letter));
        head += QStringLiteral("\\fB%1\\fR").arg(roff(QStringLiteral("--") + QLatin1String(option->name)));
        const QString value = QString::fromUtf8(option->valueName.english);
        if (option->takesValue())
            head += QStringLiteral(" \\fI%1\\fR").arg(value);
        lines << QStringLiteral(".TP") << head << roff(QString::fromUtf8(option->manual), {value});
    }
    return lines.join(QLatin1Char('\n'));
}

std::vector<const Option*> ownOptions(const Command& command) {
    std::vector<const Option*> options;
    for (const Option& option : command.options)
        options.push_back(&option);
    return options;
}

// Each line that is a marker, in full, replaced by what `fill` makes of the name in it; every command named by
// each of `perCommand`.
QString filled(const QString& text, const QStringList& perCommand,
               const std::function<std::optional<QString>(const QString&, const QString&)>& fill) {
    static const QRegularExpression marker(QStringLiteral("@([A-Z_]+)(?: ([a-z-]+))?@"));
    QString result;
    qsizetype at = 0;
    QSet<QString> seen;
    for (auto found = marker.globalMatch(text); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        const std::optional<QString> made = fill(match.captured(1), match.captured(2));
        if (!made)
            throw Failed{QStringLiteral("unknown marker %1").arg(match.captured())};
        result += text.mid(at, match.capturedStart() - at) + *made;
        at = match.capturedEnd();
        // A line that was the marker alone and says nothing leaves no empty line in its place.
        const bool wholeLine =
            (match.capturedStart() == 0 || text.at(match.capturedStart() - 1) == QLatin1Char('\n')) &&
            at < text.size() && text.at(at) == QLatin1Char('\n');
        if (made->isEmpty() && wholeLine)
            ++at;
        seen.insert(match.captured(1) + QLatin1Char(' ') + match.captured(2));
    }
    for (const QString& kind : perCommand) {
        for (const Command* command : commands()) {
            if (!seen.contains(kind + QLatin1Char(' ') + QLatin1String(command->name)))
                throw Failed{QStringLiteral("no @%1 %2@").arg(kind, QLatin1String(command->name))};
        }
    }
    return result + text.mid(at);
}

QString manualPage(const QString& text) {
    return filled(text, {QStringLiteral("COMMAND"), QStringLiteral("OPTIONS")},
                  [](const QString& kind, const QString& name) -> std::optional<QString> {
                      if (kind == QLatin1String("OPTIONS") && name.isEmpty())
                          return manualOptions(toolOptions());
                      if (name.isEmpty())
                          return std::nullopt;
                      const Command& command = commandNamed(name);
                      if (kind == QLatin1String("COMMAND"))
                          return QStringLiteral(".SS %1\n.B korvanta\\-tool\n%2\n.PP")
                              .arg(roff(name), roffUsage((name + QLatin1Char(' ') + usage(command, true)).trimmed()));
                      if (kind == QLatin1String("OPTIONS"))
                          return manualOptions(ownOptions(command));
                      return std::nullopt;
                  });
}

// Every name an option goes by, as typed: "-o --output".
QStringList typedNames(const std::vector<const Option*>& options) {
    QStringList names;
    for (const Option* option : options) {
        if (option->letter)
            names << QStringLiteral("-%1").arg(QLatin1Char(option->letter));
        names << QStringLiteral("--") + QLatin1String(option->name);
    }
    return names;
}

// What the completion offers for a value or an operand of this kind, as a line of bash; nothing offered, none.
QString offered(Value value, const char* choices) {
    switch (value) {
    case Value::Choice:
        return QStringLiteral("COMPREPLY=($(compgen -W \"%1\" -- \"$cur\"))").arg(QString::fromUtf8(choices));
    case Value::File:
        return QStringLiteral("_korvanta_tool_paths \"$folder\"");
    case Value::Folder:
        return QStringLiteral("_korvanta_tool_paths \"$folder\" -d");
    case Value::None:
    case Value::Text:
        break;
    }
    return QString();
}

// The arms of `case $prev in` for the options that take a value: what each offers, by command where they differ.
QString valueArms() {
    QStringList arms;
    for (const Option* option : toolOptions()) {
        if (option->takesValue())
            arms << QStringLiteral("    %1)\n        %2\n        return\n        ;;")
                        .arg(typedNames({option}).join(QLatin1String(" | ")), offered(option->value, option->choices));
    }
    // By the option's names: for each, the commands that offer the same, in the order of the table.
    QStringList names;
    QMap<QString, QList<QPair<QString, QStringList>>> offers;
    for (const Command* command : commands()) {
        for (const Option& option : command->options) {
            if (!option.takesValue())
                continue;
            const QString typed = typedNames({&option}).join(QLatin1String(" | "));
            if (!names.contains(typed))
                names << typed;
            auto& byOffer = offers[typed];
            const QString offer = offered(option.value, option.choices);
            const auto same =
                std::find_if(byOffer.begin(), byOffer.end(), [&](const auto& entry) { return entry.first == offer; });
            if (same == byOffer.end())
                byOffer.append({offer, {QLatin1String(command->name)}});
            else
                same->second << QLatin1String(command->name);
        }
    }
    // Options whose values are offered alike share an arm.
    QStringList bodies;
    QMap<QString, QStringList> namesOf;
    for (const QString& typed : names) {
        QStringList body;
        for (const auto& [offer, which] : offers[typed]) {
            if (!offer.isEmpty())
                body << QStringLiteral("        %1) %2 ;;").arg(which.join(QLatin1String(" | ")), offer);
        }
        const QString made =
            body.isEmpty()
                ? QString()
                : QStringLiteral("        case $command in\n%1\n        esac\n").arg(body.join(QLatin1Char('\n')));
        if (!bodies.contains(made))
            bodies << made;
        namesOf[made] << typed;
    }
    for (const QString& body : bodies)
        arms << QStringLiteral("    %1)\n%2        return\n        ;;")
                    .arg(namesOf[body].join(QLatin1String(" | ")), body);
    return arms.join(QLatin1Char('\n'));
}

QString completion(const QString& text) {
    return filled(text, {}, [](const QString& kind, const QString& name) -> std::optional<QString> {
        if (!name.isEmpty())
            return std::nullopt;
        if (kind == QLatin1String("COMMANDS")) {
            QStringList names;
            for (const Command* command : commands())
                names << QLatin1String(command->name);
            return names.join(QLatin1Char(' '));
        }
        if (kind == QLatin1String("TOOL_OPTIONS"))
            return typedNames(toolOptions()).join(QLatin1Char(' '));
        if (kind == QLatin1String("VALUE_OPTIONS")) { // of the commands; the tool's own it reads for their values
            QStringList typed;
            for (const Command* command : commands()) {
                for (const Option& option : command->options) {
                    for (const QString& name : typedNames({&option})) {
                        if (option.takesValue() && !typed.contains(name))
                            typed << name;
                    }
                }
            }
            return QStringLiteral("        %1) ((i++)) ;;").arg(typed.join(QLatin1String(" | ")));
        }
        if (kind == QLatin1String("VALUES"))
            return valueArms();
        if (kind == QLatin1String("COMMAND_OPTIONS")) {
            QStringList arms;
            for (const Command* command : commands())
                arms << QStringLiteral("    %1) options=\"%2\" ;;")
                            .arg(QLatin1String(command->name),
                                 typedNames(commandOptions(*command)).join(QLatin1Char(' ')));
            const Command none{.name = "", .summary = "", .description = ""}; // a command the tool does not know
            arms << QStringLiteral("    *) options=\"%1\" ;;")
                        .arg(typedNames(commandOptions(none)).join(QLatin1Char(' ')));
            return arms.join(QLatin1Char('\n'));
        }
        if (kind == QLatin1String("OPERANDS")) {
            QStringList arms;
            for (const Command* command : commands()) {
                if (const QString offer = offered(command->operands.value, "");
                    !offer.isEmpty() && command->operands.most > 0)
                    arms << QStringLiteral("        %1) %2 ;;").arg(QLatin1String(command->name), offer);
            }
            return arms.join(QLatin1Char('\n'));
        }
        return std::nullopt;
    });
}

QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failed{QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failed{QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    return QString::fromUtf8(bytes);
}

void writeText(const QString& path, const QString& text) {
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Failed{QStringLiteral("cannot write %1: %2").arg(path, file.errorString())};
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: korvanta-tool-reference manual|completion TEMPLATE OUTPUT\n");
        return 1;
    }
    const QString kind = QString::fromLocal8Bit(argv[1]);
    try {
        const QString text = readText(QString::fromLocal8Bit(argv[2]));
        if (kind == QLatin1String("manual"))
            writeText(QString::fromLocal8Bit(argv[3]), manualPage(text));
        else if (kind == QLatin1String("completion"))
            writeText(QString::fromLocal8Bit(argv[3]), completion(text));
        else
            throw Failed{QStringLiteral("neither manual nor completion: %1").arg(kind)};
    } catch (const Failed& failed) {
        std::fprintf(stderr, "korvanta-tool-reference: %s\n", failed.why.toUtf8().constData());
        return 1;
    }
    return 0;
}
