#pragma once

// The folder that holds the two data files, named once at start and handed to every file operation of
// the store: no part of the program reads or changes the process's current folder to reach the data.

#include <QByteArray>
#include <QString>

// The two data files' names in the folder: the loan file (LoanRecord.h) and the catalogue (Catalogue.h).
inline constexpr const char* loanFileName = "datastr.kvt";
inline constexpr const char* catalogueFileName = "items.txt";
// Beside them while a write of many loans is under way (Journal.h): what puts them back after a kill.
inline constexpr const char* journalFileName = "datastr.kvt-journal";

class DataFolder {
public:
    explicit DataFolder(const QString& path);

    // The folder as it was named; Qt and messages use this name.
    const QString& path() const { return m_path; }
    // The path of a file in the folder, such as "datastr.kvt" or "items.txt".
    QString filePath(const char* name) const;
    // The two data files' paths as the system names them.
    const char* loanFile() const { return m_loanFile.constData(); }
    const char* catalogueFile() const { return m_catalogueFile.constData(); }
    const char* journalFile() const { return m_journalFile.constData(); }

private:
    QString m_path;
    QByteArray m_loanFile;
    QByteArray m_catalogueFile;
    QByteArray m_journalFile;
};

// Whether an output written to `path` would land on one of the two data files in `dataFolder` (or the journal of an
// import, Journal.h), however it is named: by the file itself when both exist, else by where they would lie (QSaveFile
// follows links, even one to a file not yet made), the folder compared as a file too (a link to it, a bind mount of
// it).
bool isDataFile(const QString& path, const DataFolder& dataFolder);

// A folder's name as Qt can use it: Qt names files in UTF-8, and a folder whose name is not would be named
// as another, so such a folder is held open and named through the descriptor that holds it
// ("/proc/self/fd/4").
QString folderNamed(const QByteArray& path);

// The folder the process was started in, named as `folderNamed` names it; "." when the system cannot tell.
QString startFolder();
