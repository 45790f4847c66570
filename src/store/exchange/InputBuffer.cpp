/*
 * Keeps the unread part of a stream in a byte array and refills it a chunk at a time. Readers look
 * at the bytes from `m_at` on through next() and held(), and fill() adds more behind them. The
 * constructor stamps a regular file, and the first read that gives no bytes compares the file with
 * that stamp, so a change shows only once the input is read to its end.
 */
#include "store/exchange/InputBuffer.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>

namespace {

QString changedWhileRead() {
    return QStringLiteral("файлът се промени, докато се четеше (друга програма пише в него); нищо не е внесено, "
                          "опитайте отново");
}

constexpr qint64 chunkSize = qint64(1) << 20;
constexpr QByteArrayView byteOrderMark("\xef\xbb\xbf");

} // namespace

InputBuffer::InputBuffer(QIODevice& input, std::optional<FileStamp> expected) : m_input(input) {
    if (const auto* file = qobject_cast<const QFile*>(&input); file && file->handle() >= 0) {
        m_stamp = SystemFile::stampOfDescriptor(file->handle());
        if (m_stamp && !file->fileName().isEmpty())
            m_name = QFile::encodeName(file->fileName());
    }
    // An input without a stamp also differs from an expected one, and is refused.
    if (expected && m_stamp != expected)
        throw EInOutError::ofInput(changedWhileRead(), EInOutError::Kind::InputChanged);
}

void InputBuffer::checkUnchanged() const {
    if (!m_stamp)
        return;
    const auto* file = qobject_cast<const QFile*>(&m_input);
    const auto now = SystemFile::stampOfDescriptor(file->handle());
    const qint64 read = m_consumedBefore + m_bytes.size();
    // A file without a name has nothing to look up, so its first stamp stands in and the name
    // check passes.
    const auto named = m_name.isEmpty() ? m_stamp : SystemFile::stampOfName(m_name.constData());
    const bool sameFile = named && named->device == m_stamp->device && named->inode == m_stamp->inode;
    if (now != m_stamp || read != m_stamp->size || !sameFile)
        throw EInOutError::ofInput(sameFile ? changedWhileRead()
                                            : QStringLiteral("под това име вече стои друг файл (друга програма го "
                                                             "смени, докато се четеше); нищо не е внесено, опитайте "
                                                             "отново"),
                                   EInOutError::Kind::InputChanged);
}

bool InputBuffer::fill() {
    if (m_atEnd)
        return false;
    if (m_progress) {
        m_progress->reach(offset() + held());
        m_progress->stopHereIfAsked();
    }
    // `m_consumedBefore` gains what `m_at` loses, so offset() stays the same. When some bytes are
    // still unread, the new ones go after them. Either way the array may move: pointers from
    // next() or takeRun() do not outlast this call.
    if (m_at == m_bytes.size()) {
        m_consumedBefore += m_at;
        m_bytes.clear();
        m_at = 0;
    }
    const qsizetype before = m_bytes.size();
    m_bytes.resize(before + chunkSize);
    const qint64 count = m_input.read(m_bytes.data() + before, chunkSize);
    m_bytes.truncate(before + std::max<qint64>(count, 0));
    if (count < 0)
        throw EInOutError::ofInput(m_input.errorString());
    // A short read is not the end; only a read of no bytes is.
    m_atEnd = count == 0;
    if (m_atEnd)
        checkUnchanged();
    return count > 0;
}

std::optional<char> InputBuffer::firstCharacter() {
    skipByteOrderMark();
    for (qsizetype at = 0;; ++at) {
        if (at == held() && (held() >= chunkSize || !fill()))
            return std::nullopt;
        const char byte = next()[at];
        if (byte != ' ' && byte != '\t' && byte != '\r' && byte != '\n')
            return byte;
    }
}

void InputBuffer::skipByteOrderMark() {
    while (held() < byteOrderMark.size() && fill()) {
    }
    if (QByteArrayView(next(), held()).startsWith(byteOrderMark))
        skip(byteOrderMark.size());
}
