#include "store/files/IoError.h"

#include <cerrno>

EInOutError::EInOutError(Kind kind, int systemError) : m_kind(kind), m_systemError(systemError) {}

EInOutError EInOutError::fromErrno(int error, bool folderGone) {
    switch (error) {
    case ENOENT:
        return EInOutError(folderGone ? Kind::InvalidFilename : Kind::FileNotFound, error);
    case ENOTDIR:      // a part of the path is not a folder
    case ENAMETOOLONG: // the path cannot name a file
        return EInOutError(Kind::InvalidFilename, error);
    case EACCES: // no permission
    case EPERM:  // refused by the system (immutable file, for one)
    case EROFS:  // read-only file system
    case EISDIR: // a folder where the file should be
    case ETXTBSY:
        return EInOutError(Kind::AccessDenied, error);
    case ENOSPC: // no room on the device
    case EDQUOT: // over the user's quota
    case EFBIG:  // over the file size limit
        return EInOutError(Kind::DiskFull, error);
    case EMFILE: // the process's limit
    case ENFILE: // the system's limit
        return EInOutError(Kind::TooManyOpenFiles, error);
    case ENOMEM:
        return EInOutError(Kind::OutOfMemory, error);
    default:
        return EInOutError(Kind::Other, error);
    }
}

EInOutError EInOutError::followedBy(const QString& sequel) const {
    EInOutError followed = *this;
    followed.m_sequel = sequel;
    return followed;
}

QString EInOutError::text() const {
    if (m_sequel.isEmpty())
        return failureText();
    return errorBoxText(failureText()) + QLatin1Char('\n') + m_sequel;
}

QString EInOutError::failureText() const {
    switch (m_kind) {
    case Kind::FileNotFound:
        return QStringLiteral("File not found");
    case Kind::AccessDenied:
        return QStringLiteral("File access denied");
    case Kind::ReadBeyondEnd:
        return QStringLiteral("Read beyond end of file");
    case Kind::DiskFull:
        return QStringLiteral("Disk full");
    case Kind::InvalidFilename:
        return QStringLiteral("Invalid filename");
    case Kind::TooManyOpenFiles:
        return QStringLiteral("Too many open files");
    case Kind::Locked:
        return QStringLiteral("File locked by another program");
    case Kind::OutOfMemory:
        return QStringLiteral("Out of memory");
    case Kind::InputChanged:
        return QStringLiteral("File changed while read");
    case Kind::Other:
        break;
    }
    return QStringLiteral("I/O error %1").arg(m_systemError);
}

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}
