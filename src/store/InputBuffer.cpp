/*
 * Reads a device in chunks of 1 MiB, adding each behind the bytes not yet consumed, so a reader
 * can ask for more until it holds a whole piece.
 */
#include "store/InputBuffer.h"

#include <QIODevice>

#include <algorithm>

namespace {

constexpr qint64 chunkSize = qint64(1) << 20;
constexpr QByteArrayView byteOrderMark("\xef\xbb\xbf");

} // namespace

InputBuffer::InputBuffer(QIODevice& input) : m_input(input) {}

bool InputBuffer::fill() {
    if (m_atEnd)
        return false;
    // Once everything held is consumed, the buffer starts afresh, and m_consumedBefore keeps the
    // count of bytes dropped.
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
        throw InputReadFailure{m_input.errorString()};
    m_atEnd = count == 0;
    return count > 0;
}

void InputBuffer::skipByteOrderMark() {
    // A pipe may deliver fewer than three bytes at a time.
    while (held() < byteOrderMark.size() && fill()) {
    }
    if (QByteArrayView(next(), held()).startsWith(byteOrderMark))
        skip(byteOrderMark.size());
}
