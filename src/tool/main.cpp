// korvanta-tool: what the windows cannot do, on the same two files. Usage: korvanta-tool [-C DIR] COMMAND ...
#include "tool/Commands.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <map>

#include <malloc.h>

namespace {

using Command = int (*)(const QStringList&, const QString&);

const std::map<QString, std::pair<Command, const char*>> commands = {
    {"outstanding", {outstandingCommand, "заемите, които още не са върнати, най-старите първи"}},
    {"people", {peopleCommand, "по един ред за човек: заеми, върнати, паричен баланс"}},
    {"export", {exportCommand, "всички записи като CSV или JSON"}},
    {"check", {checkCommand, "какво програмата приема мълчаливо във файловете"}},
    {"backup", {backupCommand, "копие на двата файла в нова папка с дата"}},
    {"reopen", {reopenCommand, "отменя връщането на запис, маркиран по грешка"}},
};

void usage(std::FILE* out) {
    std::fputs("Употреба: korvanta-tool [-C ПАПКА] КОМАНДА [ОПЦИИ]\n"
               "Usage:    korvanta-tool [-C DIR] COMMAND [OPTIONS]\n\nКоманди:\n",
               out);
    for (const auto& [name, command] : commands)
        std::fprintf(out, "  %-12s %s\n", qPrintable(name), command.second);
    std::fputs("\nПапката с данни е тази на korvanta (${XDG_DATA_HOME:-~/.local/share}/korvanta), освен ако -C\n"
               "посочва друга. korvanta-tool КОМАНДА --help описва командата.\n",
               out);
}

// Memory for the reading threads comes from the same heap, and large blocks stay with the tool for reuse.
void useOneHeap() {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

QString dataFolder() {
    const QString base = qEnvironmentVariableIsEmpty("XDG_DATA_HOME")
                             ? QDir::homePath() + QStringLiteral("/.local/share")
                             : qEnvironmentVariable("XDG_DATA_HOME");
    return base + QStringLiteral("/korvanta");
}

} // namespace

int main(int argc, char* argv[]) {
    useOneHeap();
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    QString folder = dataFolder();
    if (arguments.value(0) == QLatin1String("-C")) {
        if (arguments.size() < 2) {
            std::fputs("korvanta-tool: -C иска папка\n", stderr);
            return 2;
        }
        folder = arguments.at(1);
        arguments = arguments.mid(2);
    }
    const QString name = arguments.value(0);
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        usage(stdout);
        return 0;
    }
    const auto command = commands.find(name);
    if (command == commands.end()) {
        std::fprintf(stderr, "korvanta-tool: %s\n",
                     name.isEmpty()
                         ? "няма команда (korvanta-tool --help)"
                         : qPrintable(QStringLiteral("непозната команда %1 (korvanta-tool --help)").arg(name)));
        return 2;
    }
    return command->second.first(arguments, folder);
}
