#pragma once

// A stream read in large chunks for a reader that looks at it a byte or a run of bytes at a time: what the
// import's CSV and JSON readers share.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "store/files/IoError.h"
#include "store/files/Progress.h"
#include "store/files/SystemFile.h"

#include <optional>

class QIODevice;

// A field longer than any Korvanta can hold, in UTF-8 too, is kept only to this length and marked as cut,
// so that a line of any length takes no more memory.
inline constexpr qsizetype longestImportedField = 4096;

// A regular file is read as the state it was in at the first byte: a file that another program changes before
// the last (cut, written to, or another file put under its name) raises the input's EInOutError of kind
// InputChanged at its end, so that nothing is taken from half of one file and half of another. A pipe or a
// device is read as it comes.
class InputBuffer {
public:
    // `expected`: the state another reading of the same file found it in, which this one must find too.
    explicit InputBuffer(QIODevice& input, std::optional<FileStamp> expected = std::nullopt);
    // The state of a regular file at the start; none for a pipe, a device or a buffer.
    std::optional<FileStamp> stamp() const { return m_stamp; }

    // More bytes after those held; false at the end of the input. Raises the input's EInOutError
    // (`EInOutError::ofInput`), and WorkStopped once the progress told of each read (tellProgress) was asked
    // to stop.
    bool fill();
    void tellProgress(Progress* progress) { m_progress = progress; }
    // The first character past a byte-order mark and white space, read but not passed over; nothing for an
    // input of nothing else (within its first megabyte).
    std::optional<char> firstCharacter();
    // The next byte, reading more when needed; nothing at the end.
    std::optional<char> peek() {
        if (m_at == m_bytes.size() && !fill())
            return std::nullopt;
        return m_bytes.constData()[m_at];
    }
    // The bytes held from the next one on, and their count; `skip` moves past some of them.
    const char* next() const { return m_bytes.constData() + m_at; }
    qsizetype held() const { return m_bytes.size() - m_at; }
    void skip(qsizetype count) { m_at += count; }
    // The bytes held from the next one on while `ordinary` takes them, passed over; `*wholeRun` tells
    // whether they reach the end of those held, so that the run may go on once more are read.
    template <typename Ordinary> QByteArrayView takeRun(Ordinary&& ordinary, bool* wholeRun) {
        const char* const start = next();
        qsizetype stop = 0;
        while (stop < held() && ordinary(start[stop]))
            ++stop;
        *wholeRun = stop == held();
        skip(stop);
        return QByteArrayView(start, stop);
    }
    // Passes over a UTF-8 byte-order mark at the start.
    void skipByteOrderMark();
    // How many bytes of the input lie before the next one.
    qint64 offset() const { return m_consumedBefore + m_at; }

private:
    QIODevice& m_input;
    QByteArray m_bytes;
    qsizetype m_at = 0;
    qint64 m_consumedBefore = 0;
    bool m_atEnd = false;
    void checkUnchanged() const;
    std::optional<FileStamp> m_stamp; // of a regular file at the start
    QByteArray m_name;                // the name it was opened by, when it was opened by one
    Progress* m_progress = nullptr;
};
