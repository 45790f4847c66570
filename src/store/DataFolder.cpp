/*
 * Builds the paths of the data files within a folder and finds the folder the program starts in.
 */
#include "store/DataFolder.h"

#include <QFile>

#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

// filePath reads m_path, so m_path must be initialised before the three file names.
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
    // A path whose bytes do not survive the trip through QString is reached by a descriptor, which
    // stays open because the returned path depends on it.
    const int folder = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder < 0 ? QFile::decodeName(path) : QStringLiteral("/proc/self/fd/%1").arg(folder);
}

QString startFolder() {
    const std::unique_ptr<char, decltype(&std::free)> path(::getcwd(nullptr, 0), &std::free);
    return path ? folderNamed(path.get()) : QStringLiteral(".");
}
