// korvanta-tool: what the windows cannot do, on the same two files. Usage: korvanta-tool [-C DIR] COMMAND ...
#include "tool/Arguments.h"
#include "tool/Commands.h"

#include "store/LoanFile.h"

#include <QCoreApplication>
#include <QDir>

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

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

// A standard stream the caller closed would lend its number to the next file opened, and what is meant for
// the stream would go into that file: each closed one is first opened on /dev/null.
void keepStandardStreams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (::fcntl(stream, F_GETFD) < 0 && errno == EBADF)
            ::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
}

int run(const QStringList& arguments) {
    QString error;
    const auto line = readCommandLine(arguments, QDir::currentPath(), korvantaDataFolder(), &error);
    if (!line)
        return fail(error + QStringLiteral(" (korvanta-tool --help)"));
    if (line->help)
        return show(line->command ? commandHelp(*line->command) : toolHelp());
    if (line->version)
        return show(QStringLiteral("korvanta-tool (Korvanta) %1\n").arg(QStringLiteral(KORVANTA_VERSION)));
    // The data files are opened by their names in the data folder; every path the user gave is absolute by now.
    if (!QDir::setCurrent(line->invocation.dataFolder))
        return fail(QStringLiteral("няма папка с данни %1").arg(line->invocation.dataFolder));
    return line->command->run(line->invocation);
}

} // namespace

int main(int argc, char* argv[]) {
    keepStandardStreams();
    useOneHeap();
    QCoreApplication application(argc, argv);
    try {
        return run(application.arguments().mid(1));
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("няма достатъчно памет"));
    }
}
