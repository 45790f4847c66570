#pragma once

// One loan as "datastr.kvt" holds it: a fixed 456-byte image, its layout, and the views that read and
// build it. Every reader of the file takes offsets and sizes from here.

#include "store/text/DateTime.h"

#include <QByteArrayView>

#include <array>

inline constexpr qsizetype loanRecordSize = 456;
using RecordNumber = qint64;

// Where each field lies in a record image. A text is a length byte followed by room for `capacity` bytes
// of Windows-1251; a date is a little-endian double (see DateTime.h); the direction is one byte, 1 lent.
namespace recordLayout {
struct TextField {
    qsizetype offset;
    qsizetype capacity;
};
inline constexpr TextField personName{0, 80};
inline constexpr TextField phone{81, 80};
inline constexpr TextField title{162, 255};
inline constexpr TextField kind{418, 20};
inline constexpr qsizetype lentOffset = 439;
inline constexpr qsizetype loanDateOffset = 440;
inline constexpr qsizetype returnDateOffset = 448;
} // namespace recordLayout

// Read access to one record image, as it lies in the file. Texts are Windows-1251 bytes.
class LoanRecordView {
public:
    explicit LoanRecordView(const char* image) : m_image(image) {}

    QByteArrayView personName() const;
    QByteArrayView phone() const;
    QByteArrayView title() const;
    QByteArrayView kind() const;
    // The length byte of a text field as stored, which may be above the field's capacity.
    int storedLength(recordLayout::TextField field) const { return static_cast<unsigned char>(m_image[field.offset]); }
    unsigned char lentByte() const;
    // Only the bytes 1 and 0 stand for a direction; any other byte belongs to neither.
    bool isLent(bool lent) const { return lentByte() == (lent ? 1 : 0); }
    TDateTime loanDate() const;
    TDateTime returnDate() const;
    bool isReturned() const { return returnDate() != 0; }
    const char* image() const { return m_image; }

private:
    const char* m_image;
};

// A record image of its own, zero-filled, for building a new loan or rewriting one.
class TLoanRecord {
public:
    TLoanRecord() = default;
    explicit TLoanRecord(const LoanRecordView& source);

    // Texts longer than their field are cut to its capacity: 80, 80, 255 and 20 bytes.
    void setPersonName(QByteArrayView text);
    void setPhone(QByteArrayView text);
    void setTitle(QByteArrayView text);
    void setKind(QByteArrayView text);
    void setLent(bool lent);
    void setLoanDate(TDateTime value);
    void setReturnDate(TDateTime value);

    LoanRecordView view() const { return LoanRecordView(m_image.data()); }
    const char* data() const { return m_image.data(); }

private:
    std::array<char, loanRecordSize> m_image{};
};

// Whole records laid end to end, as one read brought them, the first numbered `first`.
struct RecordBlock {
    const char* records = nullptr;
    qsizetype count = 0;
    RecordNumber first = 0;

    LoanRecordView operator[](qsizetype i) const { return LoanRecordView(records + i * loanRecordSize); }
    // Hands `step` each record of the block with its number.
    template <typename Step> void forEach(Step&& step) const {
        for (qsizetype i = 0; i < count; ++i)
            step((*this)[i], first + i);
    }
};
