// korvanta-tool: what the windows cannot do, on the same two files. Usage: korvanta-tool [-C DIR] COMMAND ...
#include "tool/Arguments.h"
#include "tool/Failure.h"
#include "tool/Help.h"
#include "tool/Pages.h"
#include "tool/Results.h"

#include "store/files/DataFolder.h"
#include "store/files/SystemFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <memory>
#include <new>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString korvantaDataFolder() {
    const QByteArray home = qEnvironmentVariableIsEmpty("HOME") ? QFile::encodeName(QDir::homePath()) : qgetenv("HOME");
    const QByteArray base =
        qEnvironmentVariableIsEmpty("XDG_DATA_HOME") ? home + "/.local/share" : qgetenv("XDG_DATA_HOME");
    return folderNamed(base + "/korvanta");
}

// Whether the data folder is there to be read: a folder the tool may enter.
bool canEnter(const DataFolder& folder) {
    struct stat status {};
    const QByteArray path = QFile::encodeName(folder.path());
    return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && ::access(path.constData(), X_OK) == 0;
}

// A standard stream the caller closed would lend its number to the next file opened, and what is meant for
// the stream would go into that file: each closed one is first opened on /dev/null, the wrong way round, so
// that results written to a closed standard output fail as they would have, rather than vanish as done.
void keepStandardStreams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (::fcntl(stream, F_GETFD) < 0 && errno == EBADF)
            ::open("/dev/null", stream == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    }
}

int run(const QStringList& arguments) {
    QString error;
    const auto line = readCommandLine(arguments, startFolder(), korvantaDataFolder(), &error);
    if (!line)
        return fail(error + QStringLiteral(" (korvanta-tool --help)"));
    const DataFolder& data = line->invocation.dataFolder;
    if (line->help)
        return show(data, line->command ? commandHelp(*line->command) : toolHelp());
    if (line->version)
        return show(data, QStringLiteral("korvanta-tool (Korvanta) %1\n").arg(QStringLiteral(KORVANTA_VERSION)));
    if (!canEnter(data))
        return fail(QStringLiteral("няма папка с данни %1").arg(data.path()));
    return exitStatus([&] { return line->command->run(line->invocation); }, standardOutput());
}

// Whether the command asked for lays out pages: the module that lays them out then makes the application.
bool laysOutPages(int argc, char* argv[]) {
    QStringList arguments;
    for (int at = 1; at < argc; ++at)
        arguments.append(QString::fromLocal8Bit(argv[at]));
    QString error;
    const auto line = readCommandLine(arguments, startFolder(), korvantaDataFolder(), &error);
    return line && line->command && !line->help && !line->version && line->command->laysOutPages &&
           line->command->laysOutPages(line->invocation);
}

} // namespace

// Qt reads the arguments as UTF-8, and a byte that is not would come out as another: a path with one would
// name another file.
std::optional<QString> notUtf8(int argc, char* argv[]) {
    for (int at = 1; at < argc; ++at) {
        const QByteArray argument(argv[at]);
        if (QString::fromLocal8Bit(argument).toLocal8Bit() != argument)
            return QString::fromLocal8Bit(argument);
    }
    return std::nullopt;
}

int main(int argc, char* argv[]) {
    keepStandardStreams();
    // A write over the file size limit would end the tool halfway through, its records torn; ignored, the
    // write fails as on a full disk and the file is cut back.
    std::signal(SIGXFSZ, SIG_IGN);
    keepFreedMemoryInOneHeap();
    if (const auto argument = notUtf8(argc, argv))
        return fail(QStringLiteral("аргументът не е в UTF-8: %1").arg(*argument));
    try {
        std::unique_ptr<QCoreApplication> application;
        std::unique_ptr<PageModule> pages;
        if (laysOutPages(argc, argv)) {
            // The tool says in its own words what went wrong; the platform's notes ("XDG_RUNTIME_DIR not
            // set") would only add lines to standard error.
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
            QString error;
            pages = loadPageModule(argc, argv, &error);
            if (!pages)
                return fail(error);
        } else {
            application = std::make_unique<QCoreApplication>(argc, argv);
        }
        return run(QCoreApplication::arguments().mid(1));
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("няма достатъчно памет"));
    }
}
