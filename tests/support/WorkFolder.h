#pragma once

#include "store/files/DataFolder.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <ostream>

// A fresh temporary folder for the program's files, removed with the object; what is tested is handed its
// `data()`. The process's current folder is left as it is.
class WorkFolder {
public:
    WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    QString path() const { return m_folder.path(); }
    const DataFolder& data() const { return m_data; }
    void write(const char* name, const QByteArray& bytes) const;
    QByteArray read(const char* name) const;
    bool exists(const char* name) const;
    void remove(const char* name) const;

private:
    QTemporaryDir m_folder;
    DataFolder m_data;
};

struct ChildLimits {
    bool unprivileged = false;   // drop root for a permission check root would pass
    long fileSizeLimit = -1;     // RLIMIT_FSIZE in bytes
    long openFilesLimit = -1;    // RLIMIT_NOFILE
    long extraAddressSpace = -1; // RLIMIT_AS: what the child has mapped when it starts, and this many bytes more
    long processesLimit = -1;    // RLIMIT_NPROC, threads counted: at 1, with `unprivileged`, none can be started
};

// The text of the I/O error `operation` raised, or an empty string when it succeeded.
QString failureText(const std::function<void()>& operation);

// Runs `operation` in a forked child under `limits`; returns the text of the I/O error it raised, or an
// empty string when it succeeded.
QString failureInChild(const std::function<void()>& operation, const ChildLimits& limits);

// Takes back every failure of a system call `failNextSystemCall` set and the store has not yet met.
void clearFaults();

// Something that is no regular file (a FIFO, a link to a device, a folder), made under a data file's name.
struct Impostor {
    const char* name;
    std::function<void(const QString& path)> make;
};

void PrintTo(const Impostor& value, std::ostream* out);
