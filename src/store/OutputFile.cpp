/*
 * Writes output straight into a stream or, for a new or regular file, through a QSaveFile that
 * replaces the target only on commit. For a named file a successful `open` comes first, then
 * writing through `device`, then `finish`, which raises the first write error kept. Without
 * `finish` a regular target stays as it was.
 */
#include "store/OutputFile.h"

#include "store/Export.h"
#include "store/Output.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace {

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// Writes through to the C stream, keeping the system's error number of the first write that failed.
class OutputFile::Device : public QIODevice {
public:
    // Unbuffered on the Qt side, as the C stream buffers by itself; a full disk may therefore show
    // only at the flush in `finish`.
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
        return QStringLiteral("не мога да пиша в %1/: %2").arg(m_name, reason(EISDIR));
    if (isDataFile(m_name, dataFolder))
        return QStringLiteral("%1 е файл с данни на Korvanta: изберете друг файл").arg(m_name);
    const QFileInfo info(m_name);
    // A pipe or a device is written in place, as there is no regular file for a commit to replace.
    if (info.exists() && !info.isFile()) {
        m_file = std::fopen(QFile::encodeName(m_name).constData(), "wb");
        if (!m_file)
            return QStringLiteral("не мога да пиша в %1: %2").arg(m_name, reason(errno));
        return std::nullopt;
    }
    m_saved = std::make_unique<QSaveFile>(m_name);
    if (!m_saved->open(QIODevice::WriteOnly)) {
        m_file = nullptr;
        return QStringLiteral("не мога да пиша в %1: %2").arg(m_name, m_saved->errorString());
    }
    // The stream gets its own copy of the descriptor: `fclose` in `finish` closes that copy, and
    // QSaveFile keeps the one it commits with.
    const int descriptor = ::dup(m_saved->handle());
    m_file = descriptor < 0 ? nullptr : ::fdopen(descriptor, "wb");
    if (m_file)
        return std::nullopt;
    const int error = errno;
    if (descriptor >= 0)
        ::close(descriptor);
    return QStringLiteral("не мога да пиша в %1: %2").arg(m_name, reason(error));
}

QIODevice& OutputFile::device() {
    if (!m_device)
        m_device = std::make_unique<Device>(m_file);
    return *m_device;
}

void OutputFile::finish() {
    if (m_device && m_device->error != 0)
        throw WriteFailure{m_device->error};
    if (std::fflush(m_file) != 0)
        throw WriteFailure{errno};
    if (!m_saved)
        return;
    m_device.reset();
    // Cleared first, so that the destructor does not close the stream again after a throw. The
    // sync error is saved below because `fclose` may change errno.
    std::FILE* const file = std::exchange(m_file, nullptr);
    const bool synced = ::fsync(::fileno(file)) == 0;
    const int syncError = errno;
    if (std::fclose(file) != 0 || !synced)
        throw WriteFailure{synced ? errno : syncError};
    if (!m_saved->commit())
        throw WriteFailure{errno};
}
