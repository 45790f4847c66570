#pragma once

#include <QString>

#include <exception>

// A failed file operation. It abandons the rest of the event handler in which it happens; the window
// layer shows its text in the standard error box.
class EInOutError : public std::exception {
public:
    enum class Kind {
        FileNotFound,
        AccessDenied,
        ReadBeyondEnd,
        DiskFull,
        InvalidFilename,
        TooManyOpenFiles,
        Locked,       // another program keeps the file locked
        OutOfMemory,  // the system had no memory for the operation
        InputChanged, // a file being read was changed by another program meanwhile
        Other
    };

    EInOutError(Kind kind, int systemError = 0);

    // `folderGone` tells a missing folder from a missing file: both show as ENOENT.
    static EInOutError fromErrno(int error, bool folderGone = false);

    // The same failure, its text followed by a line that says what it left behind.
    EInOutError followedBy(const QString& sequel) const;

    Kind kind() const { return m_kind; }
    int systemError() const { return m_systemError; }
    QString text() const;
    const char* what() const noexcept override { return "I/O error"; }

private:
    QString failureText() const;
    Kind m_kind;
    int m_systemError;
    QString m_sequel;
};

// The standard error box's text: a full stop is added when the last character sorts after it.
QString errorBoxText(const QString& message);
