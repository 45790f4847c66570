/*
 * Turns a system error number, or the words of whatever read an input, into one exception and then
 * into the text the user sees. The factories choose the kind and record whose file failed. A
 * failure of a file the user named is told by its stored reason, while one of the program's own
 * files is told from the table of kinds, with a sequel line when one was attached.
 */
#include "store/files/IoError.h"

#include <cerrno>
#include <cstring>
#include <iterator>

// Leaves the failure as one of the program's own files with no reason; `ofOutput` and `ofInput`
// set both afterwards.
EInOutError::EInOutError(Kind kind, int systemError) : m_kind(kind), m_systemError(systemError) {}

// Each case keeps the original number beside the kind, so `failureText` can still name an error
// that has no kind of its own.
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
    // ENXIO has no case there and becomes `Other`; only its reason is worded specially below.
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
    // `Other` has no fixed text and shows its number, so EIO stands in for the missing one; the
    // other kinds never show theirs.
    EInOutError failure(kind, kind == Kind::Other ? EIO : 0);
    failure.m_of = Of::Input;
    failure.m_reason = reason;
    return failure;
}

QString EInOutError::textNaming(const QString& name) const {
    switch (m_of) {
    case Of::Output:
        // Both values go into one `arg` call: chained calls would replace a "%2" occurring inside
        // the file name.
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
    // Replaces an earlier sequel rather than adding to it.
    followed.m_sequel = sequel;
    return followed;
}

QString EInOutError::text() const {
    if (m_sequel.isEmpty())
        return failureText();
    // The failure's own text is closed first: "Disk full" becomes "Disk full." with the sequel on
    // the next line.
    return errorBoxText(failureText()) + QLatin1Char('\n') + m_sequel;
}

namespace {

// Each kind's text in the error box and its words in the companion command's messages; Other's text names
// the system's error number.
struct KindTexts {
    EInOutError::Kind kind;
    const char* text;
    const char* words; // UTF-8
};
// `Other` must stay last, because `textsOf` falls back on the last row.
constexpr KindTexts kindTexts[] = {
    {EInOutError::Kind::FileNotFound, "File not found", "файлът липсва"},
    {EInOutError::Kind::AccessDenied, "File access denied", "няма достъп до файла"},
    {EInOutError::Kind::ReadBeyondEnd, "Read beyond end of file", "файлът завършва с непълен запис"},
    {EInOutError::Kind::DiskFull, "Disk full", "дискът е пълен"},
    {EInOutError::Kind::InvalidFilename, "Invalid filename", "неправилно име на файл или папка"},
    {EInOutError::Kind::TooManyOpenFiles, "Too many open files", "твърде много отворени файлове"},
    {EInOutError::Kind::Locked, "File locked by another program", "файлът е заключен от друга програма"},
    {EInOutError::Kind::OutOfMemory, "Out of memory", "няма достатъчно памет"},
    {EInOutError::Kind::InputChanged, "File changed while read", "файлът се промени, докато се четеше"},
    {EInOutError::Kind::Other, nullptr, "грешка при четене или запис"},
};

const KindTexts& textsOf(EInOutError::Kind kind) {
    for (const KindTexts& texts : kindTexts)
        if (texts.kind == kind)
            return texts;
    return kindTexts[std::size(kindTexts) - 1];
}

} // namespace

QString EInOutError::failureText() const {
    // Null only for `Other`, which gives, for number 5, "I/O error 5".
    if (const char* text = textsOf(m_kind).text)
        return QString::fromLatin1(text);
    return QStringLiteral("I/O error %1").arg(m_systemError);
}

QString EInOutError::words() const {
    return QString::fromUtf8(textsOf(m_kind).words);
}

QString errorBoxText(const QString& message) {
    // The emptiness test must come first, as `back()` needs a character. Letters, digits and "?"
    // sort after the full stop and get one; "!", ")" and "." itself do not.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}
