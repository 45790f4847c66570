#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>

struct stat;

// What tells one state of a file from another: which file it is, its size and its last change.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 changedNs = 0;       // its contents' last change
    qint64 statusChangedNs = 0; // its last change of any kind (a write, a cut, a new name)
    bool operator==(const FileStamp&) const = default;
};

// The state now of the file at `path` (as `DataFolder` names the data files); nothing for a file that cannot
// be opened.
std::optional<FileStamp> stampOf(const char* path);

// The one place where the store calls the system. Every operation but tryOpen raises EInOutError.
class SystemFile {
public:
    enum class Access { ReadOnly, ReadWrite };

    // Opens an existing file, shared with other openers.
    static SystemFile open(const char* name, Access access = Access::ReadWrite);
    // As open, but a failure is returned as its errno instead of raised.
    static std::optional<SystemFile> tryOpen(const char* name, int* error, Access access = Access::ReadWrite);
    // Creates the file (or opens it, should another program have just made it) for reading and writing.
    static SystemFile create(const char* name);
    // Opens the file as open does, or creates it for reading and writing when there is none, and takes the
    // exclusive lock. A file that exists but refuses the open is never replaced.
    static SystemFile openOrCreateLocked(const char* name, Access access);
    // Removes the file's name and puts its folder on disk, so that the name stays gone; none is no failure.
    static void remove(const char* name);
    // Makes the folder `name` (its parent must exist); false when there is one of that name already.
    static bool makeFolder(const char* name);
    // What lies under a name, the name itself looked at: a link is Other, whatever it leads to.
    enum class Kind { Missing, Regular, Other };
    static Kind kindOf(const char* name);
    // Puts `bytes` in place of the whole file `name`, made when there is none: written into a new file
    // beside it, put on disk, renamed over it and the folder's entry put on disk, so that a reader finds
    // the old file or the new one, each whole. A failure removes the new file and leaves the old one as it
    // was; the new file takes the old one's permissions (and owner and group, where it may). A name that is a
    // link, a folder, a device or a pipe, or a file the user may only read, is never replaced: "File access
    // denied".
    static void replaceWhole(const char* name, QByteArrayView bytes);
    // Whether openOrCreateLocked made the file: it is open for writing then.
    bool wasCreated() const { return !m_createdName.empty(); }

    SystemFile(SystemFile&& other) noexcept;
    SystemFile& operator=(SystemFile&&) = delete;
    ~SystemFile();

    // Reads up to `size` bytes from the current position; 0 only at the end of the file.
    qsizetype read(char* buffer, qsizetype size);
    qsizetype readAt(char* buffer, qsizetype size, qint64 offset);
    // A write that puts fewer bytes on disk than asked is "Disk full".
    void writeAt(const char* data, qsizetype size, qint64 offset);
    // Writes and puts the bytes on disk, with the folder's entry for a file that openOrCreateLocked made. A
    // failure takes the write back: the file is cut back to the size it had, and removed if it was just made.
    void writeAndFlush(const char* data, qsizetype size, qint64 offset);
    qint64 size() const;
    // For reading alone: the file read as if it ended at `size` (size() and the reads stop there), as a
    // journal says it was before a write that died.
    void readAsEndingAt(qint64 size) { m_end = size; }
    FileStamp stamp() const;
    // The stamp of a regular file open as `descriptor`, or of the one `name` names now (following links); none
    // for anything else (a pipe, a device) or a name that names nothing.
    static std::optional<FileStamp> stampOfDescriptor(int descriptor);
    static std::optional<FileStamp> stampOfName(const char* name);
    // Which file `name` names now (following links), of whatever kind: its device and inode in a stamp, the
    // rest of which is only a regular file's to tell. Nothing for a name that names nothing.
    static std::optional<FileStamp> identityOfName(const char* name);
    // The folder `name` held open for the rest of the process, to be named by its descriptor; nothing when
    // it cannot be opened.
    static std::optional<int> holdFolder(const char* name);
    // The process's current folder as the system names it; empty when the system cannot tell.
    static QByteArray currentFolder();
    void truncate(qint64 size);
    // The file's permission bits (owner, group, others), and the file given those of another.
    unsigned permissions() const;
    void setPermissions(unsigned permissions);
    // The count of writes in place (a return, its undoing, a merge's return dates, a write put back) kept
    // beside the loan file's bytes, in its extended attribute "user.korvanta.rewrites", so that a reader that
    // follows the file tells a file that only grew from one also written in place: as the attribute holds it,
    // empty before the first; nothing where the system cannot tell (a file system without such attributes).
    std::optional<QByteArray> rewrites() const;
    // One more of them, counted before the write in place, under the exclusive lock; nothing where the file
    // system keeps no such attributes.
    void countRewrite();
    // Advisory locks held until close: writers take the exclusive one, so that two copies of the program
    // never write at the same time, and readers the shared one, so that they never see half a record.
    // A lock another program keeps for more than three seconds is "File locked by another program".
    void lockExclusive();
    void lockShared();
    // Puts the written data on disk, unless switched off for measurements.
    void flush();
    void close();

private:
    explicit SystemFile(int descriptor) : m_descriptor(descriptor) {}
    static SystemFile openOrCreate(const char* name, Access access, bool* created);
    struct stat status() const;
    // Whether another program removed the file's name since it was opened: it made the file and failed.
    bool isRemoved() const;
    void lock(int operation);
    int m_descriptor;
    qint64 m_end = -1;         // where the reads stop; -1: at the file's end
    std::string m_createdName; // the name of a file that this open made
};

// The system asked to back `size` bytes at `bytes` (whole huge pages, aligned to one) with huge pages: filling
// them then takes a page fault for every 2 MiB instead of every 4 KiB. Only advice: a system that declines it
// backs them with small pages.
void askForHugePages(char* bytes, size_t size);

// Freed memory kept by the C library for reuse, in one heap, rather than handed back to the system. Lists of
// tens of thousands of rows are built anew at every page turn and person click; memory handed back after
// each would have to be faulted in again the next time, which on a virtual machine costs more than filling
// the rows. The threads that read the files take their memory from the same heap, so that what they free
// is there for the windows and the outputs too. Called first thing in `main`, before any thread starts (the
// application's X connection reads its events on one): a thread that took memory before would keep a heap
// of its own, which the reading threads might then share, in small pages.
void keepFreedMemoryInOneHeap();

// On by default; benchmarks switch it off to measure the rest of a save on its own.
void setFlushToDisk(bool enabled);
// For tests, the seam where the store meets the system: the next `times` calls of the kind fail with `error`,
// once `after` more of them have passed.
enum class SystemCall { Close, Flush, Status, FlushFolder, Rename, MakeFolder, Attribute };
void failNextSystemCall(SystemCall call, int error, int times = 1, int after = 0);

// What runs between tries while another program holds a lock: the windows keep painting.
void setWhileWaitingForALock(std::function<void()> work);
