#pragma once

#include <QString>

#include <exception>

// A failed file operation: the one failure the user is told of, with its text. It abandons the rest of the
// event handler in which it happens; the window layer shows its text in the standard error box. It is a
// failure of one of the program's own files, or of a file the user named (`Of`): the output that a write or
// a flush could not fill, or the input that could not be read, which the user is told of by its name.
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
    // Whose file failed.
    enum class Of {
        OwnFile, // one of the program's own: the loan file, the catalogue, the due dates, a backup, ...
        Output,  // the file, device or pipe the user named for an output
        Input    // the file or pipe the user named for loans to import
    };

    EInOutError(Kind kind, int systemError = 0);

    // `folderGone` tells a missing folder from a missing file: both show as ENOENT.
    static EInOutError fromErrno(int error, bool folderGone = false);
    // A write or a flush of the output failed with the system's error number `error`, in `reason`'s words when
    // given, else the system's (a pipe that no program reads among them).
    static EInOutError ofOutput(int error, const QString& reason = {});
    // The input could not be read, in the words of what read it; `kind` InputChanged when another program
    // changed it while it was read.
    static EInOutError ofInput(const QString& reason, Kind kind = Kind::Other);

    // The same failure, its text followed by a line that says what it left behind.
    EInOutError followedBy(const QString& sequel) const;

    Kind kind() const { return m_kind; }
    Of of() const { return m_of; }
    int systemError() const { return m_systemError; }
    QString text() const;
    // The kind in the companion command's words, in Bulgarian: "дискът е пълен".
    QString words() const;
    // The words for a failure of the output or the input, the system's or those of what read it.
    const QString& reason() const { return m_reason; }
    // What the user is told of a failure of the output or the input named `name`: "не мога да пиша в NAME: "
    // or "не мога да прочета NAME: " and the reason; of one of the program's own files, `text()`.
    QString textNaming(const QString& name) const;
    const char* what() const noexcept override { return "I/O error"; }

private:
    QString failureText() const;
    Kind m_kind;
    int m_systemError;
    Of m_of = Of::OwnFile;
    QString m_reason; // of the output's or the input's failure
    QString m_sequel;
};

// The standard error box's text: a full stop is added when the last character sorts after it.
QString errorBoxText(const QString& message);
