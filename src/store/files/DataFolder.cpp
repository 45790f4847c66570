#include "store/files/DataFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Where writing to `path` lands: QSaveFile follows links, even one to a file not yet made.
QString finalTarget(const QString& path) {
    QFileInfo target(path);
    for (int depth = 0; depth < 128 && target.isSymLink(); ++depth)
        target.setFile(target.symLinkTarget());
    return target.absoluteFilePath();
}

} // namespace

DataFolder::DataFolder(const QString& path)
    : m_path(path), m_loanFile(QFile::encodeName(filePath(loanFileName))),
      m_catalogueFile(QFile::encodeName(filePath(catalogueFileName))),
      m_journalFile(QFile::encodeName(filePath(journalFileName))) {}

QString DataFolder::filePath(const char* name) const {
    const QString file = QString::fromLatin1(name);
    return m_path.endsWith(QLatin1Char('/')) ? m_path + file : m_path + QLatin1Char('/') + file;
}

QString folderNamed(const QByteArray& path) {
    if (QFile::encodeName(QFile::decodeName(path)) == path)
        return QFile::decodeName(path);
    const int folder = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder < 0 ? QFile::decodeName(path) : QStringLiteral("/proc/self/fd/%1").arg(folder);
}

QString startFolder() {
    const std::unique_ptr<char, decltype(&std::free)> path(::getcwd(nullptr, 0), &std::free);
    return path ? folderNamed(path.get()) : QStringLiteral(".");
}

bool isDataFile(const QString& path, const DataFolder& dataFolder) {
    struct stat output {};
    const bool outputExists = ::stat(QFile::encodeName(path).constData(), &output) == 0;
    const QFileInfo wanted(finalTarget(path));
    struct stat wantedFolder {};
    struct stat folder {};
    const bool besideData =
        !outputExists && ::stat(QFile::encodeName(wanted.absolutePath()).constData(), &wantedFolder) == 0 &&
        ::stat(QFile::encodeName(dataFolder.path()).constData(), &folder) == 0 && sameFile(wantedFolder, folder);
    // The journal of an import too: a file of its name would be taken for one a kill left, and removed.
    for (const char* name : {loanFileName, catalogueFileName, journalFileName}) {
        struct stat data {};
        if (::stat(QFile::encodeName(dataFolder.filePath(name)).constData(), &data) == 0) {
            if (outputExists && sameFile(data, output))
                return true;
        } else if (besideData && wanted.fileName() == QLatin1String(name)) {
            return true;
        }
    }
    return false;
}
