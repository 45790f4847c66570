#include "store/files/Backup.h"

#include "store/files/Catalogue.h"
#include "store/files/DueDates.h"
#include "store/files/IoError.h"
#include "store/files/Journal.h"
#include "store/files/LoanFile.h"
#include "store/files/OwnThread.h"
#include "store/files/SystemFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <future>
#include <vector>

namespace {

constexpr qsizetype chunk = 1 << 20;

// Copies in chunks, then compares the copy with the file it came from while the copy goes to the disk: the
// comparison reads both from memory and the flush waits on the disk, so that one hides in the other.
// Each chunk copied and compared is told to `progress`, where a stop asked for ends the copy.
void copyVerified(SystemFile& source, SystemFile& copy, Progress* progress, qint64& done) {
    const qint64 size = source.size();
    const auto tell = [&](qsizetype count) {
        if (!progress)
            return;
        progress->reach(done += count);
        progress->stopHereIfAsked();
    };
    std::vector<char> buffer(chunk);
    std::vector<char> check(chunk);
    for (qint64 at = 0; at < size;) {
        const qsizetype count = source.readAt(buffer.data(), qsizetype(std::min<qint64>(chunk, size - at)), at);
        if (count == 0)
            throw EInOutError(EInOutError::Kind::ReadBeyondEnd);
        copy.writeAt(buffer.data(), count, at);
        at += count;
        tell(count);
    }
    // Waited for on leaving, whatever the comparison finds.
    auto flushed = onOwnThread([&copy] { copy.flush(); });
    for (qint64 at = 0; at < size;) {
        const qsizetype count = source.readAt(buffer.data(), qsizetype(std::min<qint64>(chunk, size - at)), at);
        if (copy.readAt(check.data(), count, at) != count ||
            !std::equal(buffer.begin(), buffer.begin() + count, check.begin()))
            throw EInOutError(EInOutError::Kind::Other, EIO);
        at += count;
        tell(count);
    }
    flushed.get();
}

// Makes `path` and the folders above it that are missing; one that is there already is no failure.
void makeFolders(const QString& path) {
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !QFileInfo(parent).isDir())
        makeFolders(parent);
    SystemFile::makeFolder(QFile::encodeName(path).constData());
}

// The first folder of `path`, from the top, that does not exist yet: what making `path` makes.
QString firstMissingFolder(const QString& path) {
    QString missing;
    for (QFileInfo at(path); !at.exists() && !at.isRoot(); at = QFileInfo(at.absolutePath()))
        missing = at.absoluteFilePath();
    return missing;
}

struct Source {
    const char* name;
    SystemFile file;
};

// The data files that exist, each under its shared lock; the due dates, replaced whole at each change, are
// read as the open found them.
std::vector<Source> openSources(const DataFolder& data) {
    std::vector<Source> sources;
    for (const char* name : {loanFileName, catalogueFileName, dueDatesFileName}) {
        int error = 0;
        auto source = SystemFile::tryOpen(QFile::encodeName(data.filePath(name)).constData(), &error,
                                          SystemFile::Access::ReadOnly);
        if (!source) {
            if (error == ENOENT)
                continue;
            throw EInOutError::fromErrno(error);
        }
        source->lockShared();
        sources.push_back({name, std::move(*source)});
    }
    return sources;
}

} // namespace

QStringList backupTo(const DataFolder& data, const QString& folder, Progress* progress) {
    hasDueDatesFile(data); // a link or a device under its name is refused, never copied through
    std::vector<Source> sources = openSources(data);
    if (sources.empty())
        return {};
    qint64 done = 0;
    if (progress) {
        qint64 total = 0;
        for (const Source& source : sources)
            total += 2 * source.file.size(); // copied, then compared
        progress->setTotal(total);
    }
    const QString made = firstMissingFolder(folder);
    QStringList copied;
    try {
        makeFolders(folder);
        for (Source& source : sources) {
            const QString target = QDir(folder).filePath(QString::fromLatin1(source.name));
            SystemFile copy = SystemFile::create(QFile::encodeName(target).constData());
            // Before the first byte: a file the user keeps private stays so in the copy, never wider.
            copy.setPermissions(source.file.permissions());
            copyVerified(source.file, copy, progress, done);
            copied << target;
        }
    } catch (...) {
        if (!made.isEmpty())
            QDir(made).removeRecursively();
        throw;
    }
    return copied;
}

QString newBackupFolder(const QString& base) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString folder = QDir(base).absoluteFilePath(QStringLiteral("korvanta-") + stamp);
    for (int again = 2; QFileInfo::exists(folder); ++again)
        folder = QDir(base).absoluteFilePath(
            QStringLiteral("korvanta-%1-%2").arg(stamp).arg(again, 3, 10, QLatin1Char('0')));
    return folder;
}

Backup backUpInto(const DataFolder& data, const QString& base, Progress* progress) {
    // A copy of a half import, without its journal, would keep it for good once restored.
    putBackUnfinishedWrite(data);
    if (openSources(data).empty())
        return {};
    const QString made = firstMissingFolder(base);
    Backup backup;
    try {
        makeFolders(base);
        // Named anew until the name is this backup's alone: another copy may have made it meanwhile.
        do
            backup.folder = newBackupFolder(base);
        while (!SystemFile::makeFolder(QFile::encodeName(backup.folder).constData()));
        backup.copied = backupTo(data, backup.folder, progress);
    } catch (...) {
        if (!made.isEmpty())
            QDir(made).removeRecursively();
        else if (!backup.folder.isEmpty())
            QDir(backup.folder).removeRecursively();
        throw;
    }
    if (backup.copied.isEmpty()) // the files went away meanwhile
        QDir(backup.folder).removeRecursively();
    return backup;
}
