#include "store/files/IoError.h"

#include <cerrno>
#include <cstring>
#include <utility>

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

EInOutError EInOutError::ofOutput(int error, const QString& reason) {
    EInOutError failure = fromErrno(error);
    failure.m_of = Of::Output;
    if (!reason.isEmpty())
        failure.m_reason = reason;
    else if (error == ENXIO)
        failure.m_reason = QStringLiteral("никоя програма не чете от тази тръба (FIFO); пуснете първо четящата");
    else
        failure.m_reason = QString::fromLocal8Bit(std::strerror(error));
    return failure;
}

EInOutError EInOutError::ofInput(const QString& reason, Kind kind) {
    EInOutError failure(kind, kind == Kind::Other ? EIO : 0);
    failure.m_of = Of::Input;
    failure.m_reason = reason;
    return failure;
}

QString EInOutError::textNaming(const QString& name) const {
    switch (m_of) {
    case Of::Output:
        return QStringLiteral("не мога да пиша в %1: %2").arg(name, m_reason);
    case Of::Input:
        return QStringLiteral("не мога да прочета %1: %2").arg(name, m_reason);
    case Of::OwnFile:
        break;
    }
    return text();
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
    using enum Kind;
    static constexpr std::pair<Kind, const char*> texts[] = {
        {FileNotFound, "File not found"},           {AccessDenied, "File access denied"},
        {ReadBeyondEnd, "Read beyond end of file"}, {DiskFull, "Disk full"},
        {InvalidFilename, "Invalid filename"},      {TooManyOpenFiles, "Too many open files"},
        {Locked, "File locked by another program"}, {OutOfMemory, "Out of memory"},
        {InputChanged, "File changed while read"}};
    for (const auto& [kind, text] : texts)
        if (kind == m_kind)
            return QString::fromLatin1(text);
    return QStringLiteral("I/O error %1").arg(m_systemError); // Other
}

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}
