/*
 * Backs up the two data files in two stages each: the bytes are copied and flushed, then both
 * files are read again and compared. backupTo goes through the files one at a time, and a failure
 * in either stage leaves by an EInOutError. newBackupFolder only works out an unused folder name;
 * backupTo makes the folder it is given.
 */
#include "store/Backup.h"

#include "store/Catalogue.h"
#include "store/IoError.h"
#include "store/LoanFile.h"
#include "store/SystemFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <vector>

namespace {

constexpr qsizetype chunk = 1 << 20;

// Copies in chunks and compares the copy, once on disk, with the file it came from.
void copyVerified(SystemFile& source, SystemFile& copy) {
    const qint64 size = source.size();
    std::vector<char> buffer(chunk);
    std::vector<char> check(chunk);
    for (qint64 at = 0; at < size;) {
        const qsizetype count = source.readAt(buffer.data(), qsizetype(std::min<qint64>(chunk, size - at)), at);
        // The size was taken once before the loop, so an empty read here means that the source
        // ended earlier than it said.
        if (count == 0)
            throw EInOutError(EInOutError::Kind::ReadBeyondEnd);
        copy.writeAt(buffer.data(), count, at);
        at += count;
    }
    // The comparison below has to come after this flush, as it is meant to check what was written
    // out.
    copy.flush();
    for (qint64 at = 0; at < size;) {
        const qsizetype count = source.readAt(buffer.data(), qsizetype(std::min<qint64>(chunk, size - at)), at);
        if (copy.readAt(check.data(), count, at) != count ||
            !std::equal(buffer.begin(), buffer.begin() + count, check.begin()))
            throw EInOutError(EInOutError::Kind::Other, EIO);
        at += count;
    }
}

} // namespace

QStringList backupTo(const QString& folder) {
    if (!QDir().mkpath(folder))
        throw EInOutError(EInOutError::Kind::AccessDenied, EACCES);
    QStringList copied;
    for (const char* name : {loanFileName, catalogueFileName}) {
        int error = 0;
        auto source = SystemFile::tryOpen(name, &error, SystemFile::Access::ReadOnly);
        if (!source) {
            // A data file that does not exist yet is skipped; any other failure to open ends the
            // backup.
            if (error == ENOENT)
                continue;
            throw EInOutError::fromErrno(error);
        }
        // Locked before copyVerified takes the size, so that size and contents belong together.
        source->lockShared();
        const QString target = QDir(folder).filePath(QString::fromLatin1(name));
        SystemFile copy = SystemFile::create(QFile::encodeName(target).constData());
        copyVerified(*source, copy);
        // Listed only once the comparison has passed.
        copied << target;
    }
    return copied;
}

QString newBackupFolder(const QString& base) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString folder = QDir(base).absoluteFilePath(QStringLiteral("korvanta-") + stamp);
    // With "korvanta-S" taken, "korvanta-S-2" is tried next, then "korvanta-S-3".
    for (int again = 2; QFileInfo::exists(folder); ++again)
        folder = QDir(base).absoluteFilePath(QStringLiteral("korvanta-%1-%2").arg(stamp).arg(again));
    return folder;
}
