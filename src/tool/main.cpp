// korvanta-tool: what the windows cannot do, on the same two files. Usage: korvanta-tool [-C DIR] COMMAND ...
#include "tool/Arguments.h"
#include "tool/Commands.h"

#include "store/LoanFile.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <new>

#include <malloc.h>

namespace {

// Memory for the reading threads comes from the same heap, and large blocks stay with the tool for reuse.
void useOneHeap() {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

QString korvantaDataFolder() {
    const QString base = qEnvironmentVariableIsEmpty("XDG_DATA_HOME")
                             ? QDir::homePath() + QStringLiteral("/.local/share")
                             : qEnvironmentVariable("XDG_DATA_HOME");
    return base + QStringLiteral("/korvanta");
}

int say(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (std::fwrite(bytes.data(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) || std::fflush(stdout) != 0)
        return fail(QStringLiteral("не мога да пиша на стандартния изход"));
    return 0;
}

int run(const QStringList& arguments) {
    QString error;
    const auto line = readCommandLine(arguments, QDir::currentPath(), korvantaDataFolder(), &error);
    if (!line)
        return fail(error + QStringLiteral(" (korvanta-tool --help)"));
    if (line->help)
        return say(line->command ? commandHelp(*line->command) : toolHelp());
    if (line->version)
        return say(QStringLiteral("korvanta-tool (Korvanta) %1\n").arg(QStringLiteral(KORVANTA_VERSION)));
    // The data files are opened by their names in the data folder; every path the user gave is absolute by now.
    if (!QDir::setCurrent(line->invocation.dataFolder))
        return fail(QStringLiteral("няма папка с данни %1").arg(line->invocation.dataFolder));
    return line->command->run(line->invocation);
}

} // namespace

int main(int argc, char* argv[]) {
    useOneHeap();
    setScansReadOnly(true); // the commands that write do so through calls of their own
    QCoreApplication application(argc, argv);
    try {
        return run(application.arguments().mid(1));
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("няма достатъчно памет"));
    }
}
