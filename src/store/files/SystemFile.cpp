#include "store/files/SystemFile.h"

#include "store/files/IoError.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> flushToDisk{true};

constexpr auto lockWaitLimit = std::chrono::seconds(3);
constexpr auto longestPause = std::chrono::milliseconds(16);

std::function<void()> whileWaitingForALock;

[[noreturn]] void raiseErrno(bool creating = false) {
    throw EInOutError::fromErrno(errno, creating);
}

// The folder of the file `name` was removed while the program works on its files: the system answers
// ENOENT for the file as for one that is not there. A folder that was removed but is still held (the one the
// process runs in, or one held open) has no names left.
bool folderGone(const char* name) {
    const char* slash = std::strrchr(name, '/');
    const std::string folder = slash ? std::string(name, size_t(std::max<std::ptrdiff_t>(slash - name, 1))) : ".";
    struct stat status {};
    return ::stat(folder.c_str(), &status) != 0 ? errno == ENOENT : status.st_nlink == 0;
}

constexpr size_t systemCallKinds = 7;
std::array<std::atomic<int>, systemCallKinds> pendingErrors{};
std::array<std::atomic<int>, systemCallKinds> pendingTimes{};
std::array<std::atomic<int>, systemCallKinds> pendingPasses{};

// A failure a test asked for, in place of the system's answer.
bool injectedFault(SystemCall call) {
    std::atomic<int>& passes = pendingPasses[size_t(call)];
    int toPass = passes.load();
    while (toPass > 0 && !passes.compare_exchange_weak(toPass, toPass - 1)) {
    }
    if (toPass > 0)
        return false;
    std::atomic<int>& times = pendingTimes[size_t(call)];
    int left = times.load();
    while (left > 0 && !times.compare_exchange_weak(left, left - 1)) {
    }
    if (left <= 0)
        return false;
    errno = pendingErrors[size_t(call)];
    return true;
}

// The descriptor is closed in every case; an injected failure only changes the answer.
int closeDescriptor(int descriptor) {
    const int result = ::close(descriptor);
    return injectedFault(SystemCall::Close) ? -1 : result;
}

template <typename Call> auto retryOnInterrupt(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

void setFlushToDisk(bool enabled) {
    flushToDisk = enabled;
}

void failNextSystemCall(SystemCall call, int error, int times, int after) {
    pendingErrors[size_t(call)] = error;
    pendingTimes[size_t(call)] = times;
    pendingPasses[size_t(call)] = after;
}

void setWhileWaitingForALock(std::function<void()> work) {
    whileWaitingForALock = std::move(work);
}

SystemFile SystemFile::open(const char* name, Access access) {
    int error = 0;
    if (auto file = tryOpen(name, &error, access))
        return std::move(*file);
    throw EInOutError::fromErrno(error, error == ENOENT && folderGone(name));
}

// Opens without waiting (a FIFO would block the open and every read) and keeps only a regular file: a
// device, a FIFO or a socket under the file's name is refused as access is to a file that cannot be read.
int openRegularFile(const char* name, int flags) {
    const int descriptor = retryOnInterrupt([name, flags] { return ::open(name, flags | O_NONBLOCK, 0666); });
    if (descriptor < 0)
        return -1;
    struct stat status {};
    if (retryOnInterrupt([&] { return injectedFault(SystemCall::Status) ? -1 : ::fstat(descriptor, &status); }) != 0) {
        const int error = errno; // a failed status call is what it is, an I/O error or no memory
        ::close(descriptor);
        errno = error;
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        errno = EACCES;
        return -1;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

std::optional<SystemFile> SystemFile::tryOpen(const char* name, int* error, Access access) {
    const int descriptor = openRegularFile(name, (access == Access::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (descriptor < 0) {
        *error = errno;
        return std::nullopt;
    }
    return SystemFile(descriptor);
}

SystemFile SystemFile::create(const char* name) {
    const int descriptor = openRegularFile(name, O_RDWR | O_CREAT | O_CLOEXEC);
    if (descriptor < 0)
        raiseErrno(true);
    return SystemFile(descriptor);
}

SystemFile SystemFile::openOrCreateLocked(const char* name, Access access) {
    for (;;) {
        bool created = false;
        SystemFile file = openOrCreate(name, access, &created);
        file.lockExclusive();
        if (file.isRemoved())
            continue; // made by another copy, whose write failed while this one waited for the lock
        if (created)
            file.m_createdName = name;
        return file;
    }
}

SystemFile SystemFile::openOrCreate(const char* name, Access access, bool* created) {
    *created = false;
    int error = 0;
    if (auto file = tryOpen(name, &error, access))
        return std::move(*file);
    if (error != ENOENT)
        throw EInOutError::fromErrno(error);
    const int descriptor = openRegularFile(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC);
    if (descriptor >= 0) {
        *created = true;
        return SystemFile(descriptor);
    }
    if (errno != EEXIST)
        raiseErrno(true);
    // Another program has just made it, or the name is a link to a file yet to be made.
    return create(name);
}

namespace {

// Puts the folder that holds the file on disk, so that a file just made keeps its name there.
void flushFolderOf(const char* name) {
    if (!flushToDisk)
        return;
    const char* lastSlash = std::strrchr(name, '/');
    const std::string folder = lastSlash == nullptr ? std::string(".") : std::string(name, lastSlash + 1);
    // A folder the user may write in but not read cannot be opened to be flushed; the system then keeps
    // its entries as it would for any other program.
    const int descriptor =
        retryOnInterrupt([&folder] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (descriptor < 0)
        return;
    const int result =
        retryOnInterrupt([descriptor] { return injectedFault(SystemCall::FlushFolder) ? -1 : ::fsync(descriptor); });
    const int error = errno;
    ::close(descriptor);
    // EINVAL: a file system that keeps no folder entries to flush.
    if (result != 0 && error != EINVAL)
        throw EInOutError::fromErrno(error);
}

} // namespace

bool SystemFile::makeFolder(const char* name) {
    if (retryOnInterrupt([name] { return injectedFault(SystemCall::MakeFolder) ? -1 : ::mkdir(name, 0777); }) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    raiseErrno(true);
}

void SystemFile::remove(const char* name) {
    if (::unlink(name) != 0 && errno != ENOENT)
        raiseErrno();
    flushFolderOf(name);
}

SystemFile::Kind SystemFile::kindOf(const char* name) {
    struct stat status {};
    if (::lstat(name, &status) != 0) {
        if (errno == ENOENT)
            return Kind::Missing;
        raiseErrno();
    }
    return S_ISREG(status.st_mode) ? Kind::Regular : Kind::Other;
}

void SystemFile::replaceWhole(const char* name, QByteArrayView bytes) {
    struct stat target {};
    bool replacing = false;
    if (::lstat(name, &target) == 0) {
        // Neither another kind of file, nor one the user may only read: it would be replaced as if writable.
        if (!S_ISREG(target.st_mode) || ::access(name, W_OK) != 0)
            throw EInOutError(EInOutError::Kind::AccessDenied, EACCES);
        replacing = true;
    } else if (errno != ENOENT) {
        raiseErrno();
    }
    // A name of its own beside the file: a new file made with the modes any file of the program gets.
    std::string fresh;
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0; ++attempt) {
        fresh = std::string(name) + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        descriptor = retryOnInterrupt(
            [&fresh] { return ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); });
        if (descriptor < 0 && (errno != EEXIST || attempt > 100))
            raiseErrno(true);
    }
    SystemFile file(descriptor);
    try {
        // No wider than the file it replaces: a file the user kept to themselves stays so.
        if (replacing && ::fchmod(descriptor, target.st_mode & 07777) != 0)
            raiseErrno();
        // Its owner and group too where the user may give them (root may, the file's owner the group).
        if (replacing && (target.st_uid != ::geteuid() || target.st_gid != ::getegid()) &&
            ::fchown(descriptor, target.st_uid, target.st_gid) != 0 &&
            ::fchown(descriptor, uid_t(-1), target.st_gid) != 0) {
            // Not allowed to: the file is the user's own then, as any new file of theirs.
        }
        file.writeAt(bytes.data(), bytes.size(), 0);
        file.flush();
        file.close();
        if (injectedFault(SystemCall::Rename) || ::rename(fresh.c_str(), name) != 0)
            raiseErrno();
    } catch (const EInOutError&) {
        ::unlink(fresh.c_str()); // a failure here would only hide the first one
        throw;
    }
    // Renamed: the new file is in place, and only its name in the folder is still to reach the disk.
    flushFolderOf(name);
}

SystemFile::SystemFile(SystemFile&& other) noexcept
    : m_descriptor(other.m_descriptor), m_end(other.m_end), m_createdName(std::move(other.m_createdName)) {
    other.m_descriptor = -1;
}

SystemFile::~SystemFile() {
    if (m_descriptor >= 0)
        closeDescriptor(m_descriptor);
}

qsizetype SystemFile::read(char* buffer, qsizetype size) {
    if (m_end >= 0) {
        const qint64 at = ::lseek(m_descriptor, 0, SEEK_CUR);
        if (at < 0)
            raiseErrno();
        size = qsizetype(std::clamp<qint64>(m_end - at, 0, size));
    }
    const auto count = retryOnInterrupt([&] { return ::read(m_descriptor, buffer, size_t(size)); });
    if (count < 0)
        raiseErrno();
    return count;
}

qsizetype SystemFile::readAt(char* buffer, qsizetype size, qint64 offset) {
    if (m_end >= 0)
        size = qsizetype(std::clamp<qint64>(m_end - offset, 0, size));
    const auto count = retryOnInterrupt([&] { return ::pread(m_descriptor, buffer, size_t(size), offset); });
    if (count < 0)
        raiseErrno();
    return count;
}

void SystemFile::writeAt(const char* data, qsizetype size, qint64 offset) {
    while (size > 0) {
        const auto count = retryOnInterrupt([&] { return ::pwrite(m_descriptor, data, size_t(size), offset); });
        if (count < 0)
            raiseErrno();
        if (count == 0)
            throw EInOutError(EInOutError::Kind::DiskFull);
        data += count;
        size -= count;
        offset += count;
    }
}

void SystemFile::writeAndFlush(const char* data, qsizetype size, qint64 offset) {
    const qint64 sizeBefore = this->size();
    try {
        writeAt(data, size, offset);
        flush();
        if (!m_createdName.empty())
            flushFolderOf(m_createdName.c_str());
    } catch (const EInOutError&) {
        if (!m_createdName.empty())
            ::unlink(m_createdName.c_str()); // a failure here would only hide the first one
        if (this->size() > sizeBefore)
            truncate(sizeBefore);
        throw;
    }
}

struct stat SystemFile::status() const {
    struct stat status {};
    if (retryOnInterrupt([&] { return injectedFault(SystemCall::Status) ? -1 : ::fstat(m_descriptor, &status); }) != 0)
        raiseErrno();
    return status;
}

qint64 SystemFile::size() const {
    const qint64 size = status().st_size;
    return m_end >= 0 ? std::min(size, m_end) : size;
}

bool SystemFile::isRemoved() const {
    return status().st_nlink == 0;
}

namespace {

FileStamp stampOfStatus(const struct stat& status) {
    return {quint64(status.st_dev), quint64(status.st_ino), status.st_size,
            qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
            qint64(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec};
}

std::optional<FileStamp> regularFileStamp(int result, const struct stat& status) {
    if (result != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return stampOfStatus(status);
}

} // namespace

FileStamp SystemFile::stamp() const {
    return stampOfStatus(status());
}

std::optional<FileStamp> SystemFile::stampOfDescriptor(int descriptor) {
    struct stat status {};
    return regularFileStamp(retryOnInterrupt([&] { return ::fstat(descriptor, &status); }), status);
}

std::optional<FileStamp> SystemFile::stampOfName(const char* name) {
    struct stat status {};
    return regularFileStamp(retryOnInterrupt([&] { return ::stat(name, &status); }), status);
}

std::optional<FileStamp> SystemFile::identityOfName(const char* name) {
    struct stat status {};
    if (retryOnInterrupt([&] { return ::stat(name, &status); }) != 0)
        return std::nullopt;
    return FileStamp{quint64(status.st_dev), quint64(status.st_ino)};
}

std::optional<int> SystemFile::holdFolder(const char* name) {
    const int folder = retryOnInterrupt([&] { return ::open(name, O_PATH | O_DIRECTORY | O_CLOEXEC); });
    return folder < 0 ? std::nullopt : std::optional(folder);
}

QByteArray SystemFile::currentFolder() {
    const std::unique_ptr<char, decltype(&std::free)> path(::getcwd(nullptr, 0), &std::free);
    return path ? QByteArray(path.get()) : QByteArray();
}

void askForHugePages(char* bytes, size_t size) {
    ::madvise(bytes, size, MADV_HUGEPAGE);
}

void keepFreedMemoryInOneHeap() {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

void SystemFile::truncate(qint64 size) {
    if (retryOnInterrupt([&] { return ::ftruncate(m_descriptor, size); }) != 0)
        raiseErrno();
}

unsigned SystemFile::permissions() const {
    return unsigned(status().st_mode) & 0777u;
}

void SystemFile::setPermissions(unsigned permissions) {
    if (retryOnInterrupt([&] { return ::fchmod(m_descriptor, mode_t(permissions & 0777u)); }) != 0)
        raiseErrno();
}

namespace {

constexpr const char* rewritesAttribute = "user.korvanta.rewrites";

// No such attributes on the file system (or for a file of this kind there).
bool keepsNoAttributes(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

} // namespace

std::optional<QByteArray> SystemFile::rewrites() const {
    std::array<char, 32> value{};
    const ssize_t size = retryOnInterrupt([&] {
        return injectedFault(SystemCall::Attribute)
                   ? -1
                   : ::fgetxattr(m_descriptor, rewritesAttribute, value.data(), value.size());
    });
    if (size >= 0)
        return QByteArray(value.data(), qsizetype(size));
    if (errno == ENODATA)
        return QByteArray();
    return std::nullopt; // another answer (a value too long among them) tells nothing either
}

void SystemFile::countRewrite() {
    std::array<char, 32> value{};
    const ssize_t size = retryOnInterrupt([&] {
        return injectedFault(SystemCall::Attribute)
                   ? -1
                   : ::fgetxattr(m_descriptor, rewritesAttribute, value.data(), value.size());
    });
    if (size < 0 && keepsNoAttributes(errno))
        return;
    if (size < 0 && errno != ENODATA && errno != ERANGE)
        raiseErrno();
    bool isCount = false;
    // A value that is no count is counted from 0: the next one differs from it all the same.
    const qulonglong count = size > 0 ? QByteArray(value.data(), qsizetype(size)).toULongLong(&isCount) : 0;
    const QByteArray next = QByteArray::number((isCount ? count : 0) + 1);
    if (retryOnInterrupt([&] {
            return injectedFault(SystemCall::Attribute)
                       ? -1
                       : ::fsetxattr(m_descriptor, rewritesAttribute, next.constData(), size_t(next.size()), 0);
        }) != 0 &&
        !keepsNoAttributes(errno))
        raiseErrno();
}

void SystemFile::lockExclusive() {
    lock(LOCK_EX);
}

void SystemFile::lockShared() {
    lock(LOCK_SH);
}

// Another copy holds the file for as long as one operation takes; a copy that was stopped while holding
// it would hold it for good, so the wait ends after a while.
void SystemFile::lock(int operation) {
    const auto deadline = std::chrono::steady_clock::now() + lockWaitLimit;
    std::chrono::microseconds pause(250);
    while (retryOnInterrupt([this, operation] { return ::flock(m_descriptor, operation | LOCK_NB); }) != 0) {
        if (errno != EWOULDBLOCK)
            raiseErrno();
        if (std::chrono::steady_clock::now() >= deadline)
            throw EInOutError(EInOutError::Kind::Locked, EWOULDBLOCK);
        if (whileWaitingForALock)
            whileWaitingForALock();
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, longestPause);
    }
}

void SystemFile::flush() {
    if (flushToDisk &&
        retryOnInterrupt([this] { return injectedFault(SystemCall::Flush) ? -1 : ::fdatasync(m_descriptor); }) != 0)
        raiseErrno();
}

void SystemFile::close() {
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    // The descriptor is gone whatever close answers, so it is never retried.
    if (closeDescriptor(descriptor) != 0 && errno != EINTR)
        raiseErrno();
}

std::optional<FileStamp> stampOf(const char* path) {
    int error = 0;
    const auto file = SystemFile::tryOpen(path, &error, SystemFile::Access::ReadOnly);
    if (!file)
        return std::nullopt;
    try {
        return file->stamp();
    } catch (const EInOutError&) {
        return std::nullopt;
    }
}
