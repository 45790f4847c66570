/*
 * Gives a test its own data folder and ways to see an operation fail, in this process or in a
 * forked child. The child takes on its limits, runs the operation and sends the error text back
 * through a pipe; the parent reads to the end, then collects the exit status. Limits thus never
 * touch the test process itself.
 */
#include "WorkFolder.h"

#include "store/files/IoError.h"
#include "store/files/SystemFile.h"

#include <QFile>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

WorkFolder::WorkFolder() : m_data(m_folder.path()) {
    // QTemporaryDir opens the folder to its owner alone; a child that has dropped root comes to it
    // as one of the others.
    QFile::setPermissions(m_folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther |
                                               QFileDevice::ExeOther);
}

void WorkFolder::write(const char* name, const QByteArray& bytes) const {
    QFile file(m_folder.filePath(QString::fromLatin1(name)));
    // Makes a file that a test left read-only writable again.
    file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", name);
}

QByteArray WorkFolder::read(const char* name) const {
    QFile file(m_folder.filePath(QString::fromLatin1(name)));
    // A missing file and an empty one look alike here; `exists` tells them apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WorkFolder::exists(const char* name) const {
    return QFile::exists(m_folder.filePath(QString::fromLatin1(name)));
}

void WorkFolder::remove(const char* name) const {
    QFile::remove(m_folder.filePath(QString::fromLatin1(name)));
}

namespace {

void applyLimit(int resource, long value) {
    if (value < 0)
        return;
    // Zero is a real limit; only negative values mean none.
    const rlimit limit{rlim_t(value), rlim_t(value)};
    setrlimit(resource, &limit);
}

// The process's address space as the system counts it for RLIMIT_AS.
long mappedBytes() {
    // The first number in statm is the total size in pages: 25000 pages of 4096 bytes make
    // 102400000.
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

[[noreturn]] void runChild(const std::function<void()>& operation, const ChildLimits& limits, int output) {
    signal(SIGXFSZ, SIG_IGN); // a write past the size limit then fails with EFBIG instead of killing us
    if (limits.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        _exit(3);
    applyLimit(RLIMIT_FSIZE, limits.fileSizeLimit);
    applyLimit(RLIMIT_NOFILE, limits.openFilesLimit);
    applyLimit(RLIMIT_NPROC, limits.processesLimit);
    if (limits.extraAddressSpace >= 0)
        applyLimit(RLIMIT_AS, mappedBytes() + limits.extraAddressSpace);
    QByteArray message;
    try {
        operation();
    } catch (const EInOutError& error) {
        message = error.text().toUtf8();
    }
    const bool written = write(output, message.constData(), size_t(message.size())) == message.size();
    // _exit skips the exit handlers and buffered output inherited from the parent.
    _exit(written ? 0 : 4);
}

} // namespace

QString failureText(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const EInOutError& error) {
        return error.text();
    }
    return {};
}

QString failureInChild(const std::function<void()>& operation, const ChildLimits& limits) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        qFatal("pipe failed");
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        runChild(operation, limits, pipeEnds[1]);
    }
    // While the parent held a writing end, its read would never meet the end of the pipe.
    close(pipeEnds[1]);
    QByteArray message;
    char buffer[256];
    // Read before waiting: a message larger than the pipe holds would block the child, and waitpid
    // with it.
    for (ssize_t count; (count = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, count);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A crash must not pass for the empty text of success. The number is the raw wait status, so
    // exit code 3 reads as 768.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("child failed with status %1").arg(status);
    return QString::fromUtf8(message);
}

void clearFaults() {
    for (const SystemCall call : {SystemCall::Close, SystemCall::Flush, SystemCall::Status, SystemCall::FlushFolder})
        failNextSystemCall(call, 0, 0);
}

void PrintTo(const Impostor& value, std::ostream* out) {
    *out << value.name;
}
