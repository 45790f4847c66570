#include "store/files/DataFolder.h"

#include "store/files/SystemFile.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

// Which file a path names, through the system layer.
std::optional<FileStamp> identityOf(const QString& path) {
    return SystemFile::identityOfName(QFile::encodeName(path).constData());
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
    const std::optional<int> folder = SystemFile::holdFolder(path.constData());
    return folder ? QStringLiteral("/proc/self/fd/%1").arg(*folder) : QFile::decodeName(path);
}

QString startFolder() {
    const QByteArray path = SystemFile::currentFolder();
    return path.isEmpty() ? QStringLiteral(".") : folderNamed(path);
}

bool isDataFile(const QString& path, const DataFolder& dataFolder) {
    const std::optional<FileStamp> output = identityOf(path);
    const QFileInfo wanted(finalTarget(path));
    std::optional<FileStamp> wantedFolder;
    std::optional<FileStamp> folder;
    const bool besideData = !output && (wantedFolder = identityOf(wanted.absolutePath())) &&
                            (folder = identityOf(dataFolder.path())) && *wantedFolder == *folder;
    // The journal of an import too: a file of its name would be taken for one a kill left, and removed.
    for (const char* name : {loanFileName, catalogueFileName, journalFileName}) {
        if (const std::optional<FileStamp> data = identityOf(dataFolder.filePath(name))) {
            if (output && *data == *output)
                return true;
        } else if (besideData && wanted.fileName() == QLatin1String(name)) {
            return true;
        }
    }
    return false;
}
