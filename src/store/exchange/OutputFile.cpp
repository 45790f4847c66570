#include "store/exchange/OutputFile.h"

#include "store/exchange/Export.h"
#include "store/exchange/Output.h"
#include "store/files/IoError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Writes through to the C stream, keeping the system's error number of the first write that failed.
class OutputFile::Device : public QIODevice {
public:
    explicit Device(std::FILE* file) : m_file(file) { QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    int error = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        if (std::fwrite(data, 1, size_t(size), m_file) == size_t(size))
            return size;
        if (error == 0)
            error = errno;
        return -1;
    }

private:
    std::FILE* m_file;
};

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
    m_device.reset();
    if (m_file != stdout && m_file)
        std::fclose(m_file);
}

std::optional<QString> OutputFile::open(const QString& path, const DataFolder& dataFolder, const QString& given) {
    m_name = path;
    if (given.endsWith(QLatin1Char('/')))
        return EInOutError::ofOutput(EISDIR).textNaming(m_name + QLatin1Char('/'));
    if (isDataFile(m_name, dataFolder))
        return QStringLiteral("%1 е файл с данни на Korvanta: изберете друг файл").arg(m_name);
    const QByteArray name = QFile::encodeName(m_name);
    struct stat status {};
    if (::lstat(name.constData(), &status) == 0 && !(S_ISREG(status.st_mode) && status.st_nlink == 1))
        return openAsItStands(name);
    m_saved = std::make_unique<QSaveFile>(m_name);
    if (!m_saved->open(QIODevice::WriteOnly)) {
        m_file = nullptr;
        return EInOutError::ofOutput(EIO, m_saved->errorString()).textNaming(m_name);
    }
    const int descriptor = ::dup(m_saved->handle());
    m_file = descriptor < 0 ? nullptr : ::fdopen(descriptor, "wb");
    if (m_file)
        return std::nullopt;
    const int error = errno;
    if (descriptor >= 0)
        ::close(descriptor);
    return EInOutError::ofOutput(error).textNaming(m_name);
}

// Opened without waiting: a pipe with no reader answers ENXIO at once, where a plain open would wait for one
// for ever. A regular file (behind a link, or of several names) is written from its start, as the shell's
// ">" writes it.
std::optional<QString> OutputFile::openAsItStands(const QByteArray& name) {
    int descriptor = -1;
    do {
        descriptor = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    struct stat opened {};
    if (descriptor >= 0 &&
        (::fstat(descriptor, &opened) != 0 || (S_ISREG(opened.st_mode) && ::ftruncate(descriptor, 0) != 0) ||
         ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0 ||
         !(m_file = ::fdopen(descriptor, "wb")))) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        descriptor = -1;
    }
    if (descriptor < 0) {
        m_file = nullptr;
        return EInOutError::ofOutput(errno).textNaming(m_name);
    }
    return std::nullopt;
}

QIODevice& OutputFile::device() {
    if (!m_device)
        m_device = std::make_unique<Device>(m_file);
    return *m_device;
}

void OutputFile::finish() {
    if (m_device && m_device->error != 0)
        throw EInOutError::ofOutput(m_device->error);
    if (std::fflush(m_file) != 0)
        throw EInOutError::ofOutput(errno);
    if (m_file == stdout)
        return;
    // On disk before it is said done; a pipe, a terminal or a device that keeps nothing has nothing to flush.
    if (::fsync(::fileno(m_file)) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        throw EInOutError::ofOutput(errno);
    if (!m_saved)
        return;
    m_device.reset();
    std::FILE* const file = std::exchange(m_file, nullptr);
    if (std::fclose(file) != 0)
        throw EInOutError::ofOutput(errno);
    if (!m_saved->commit())
        throw EInOutError::ofOutput(errno);
}
