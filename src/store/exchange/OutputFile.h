#pragma once

// Where a whole output file goes (an export, a statement's pages): a regular file of one name (or none yet),
// written beside its place and put there only once whole (QSaveFile), so that a failed output leaves the file
// as it was, or none; whatever else the path names (a device such as /dev/full, a pipe, a link, a file of
// several names), written as it stands, never replaced, a pipe that no program reads refused at once rather
// than waited on; standard output. Never a data file.

#include "store/files/DataFolder.h"

#include <QIODevice>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <memory>
#include <optional>

class OutputFile {
public:
    OutputFile(); // standard output
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Opens `path` (absolute) for writing; nothing when it is open, else why not, in the user's words.
    // `given` is the path as the user wrote it: one that ends in "/" names a folder, as it does to the shell.
    std::optional<QString> open(const QString& path, const DataFolder& dataFolder, const QString& given = {});

    std::FILE* file() const { return m_file; }
    // The same output as a device, for writers that take one (QPdfWriter); it writes through `file()`.
    QIODevice& device();
    bool isStandardOutput() const { return m_file == stdout; }
    const QString& name() const { return m_name; }

    // Everything written reaches its place and the disk; raises the output's EInOutError.
    void finish();

private:
    std::optional<QString> openAsItStands(const QByteArray& name);
    class Device;
    QString m_name;
    std::FILE* m_file = stdout;
    std::unique_ptr<QSaveFile> m_saved;
    std::unique_ptr<Device> m_device;
};
