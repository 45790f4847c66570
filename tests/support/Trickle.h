#pragma once

// A stream that hands out its bytes a few at a time, as a slow pipe does: a reader of it meets the end of
// what it holds inside every run of bytes, every line break and every escape.

#include <QBuffer>

#include <algorithm>
#include <string>

class Trickle : public QBuffer {
public:
    Trickle(const QByteArray& bytes, qint64 bytesPerRead) : m_bytes(bytes), m_bytesPerRead(bytesPerRead) {
        setBuffer(&m_bytes);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        return QBuffer::readData(data, std::min(maxSize, m_bytesPerRead));
    }

private:
    QByteArray m_bytes;
    qint64 m_bytesPerRead;
};

// How much a reader is given at each read in its tests: all there is, a byte, three bytes; and what a test's
// name says of each.
inline constexpr qint64 readSizes[] = {qint64(1) << 30, 1, 3};

inline std::string readSizeName(qint64 bytesPerRead) {
    return bytesPerRead == 1 ? "ByteByByte" : bytesPerRead == 3 ? "ThreeBytesAtATime" : "";
}
