/*
 * Translates between the fixed bytes of a loan record image and the texts, dates and direction
 * byte the program works with. Texts and dates pass through one pair of helpers each, so reading
 * and writing share the offsets and capacities of `recordLayout`. The texts a view returns point
 * into its image, which must outlive them.
 */
#include "store/files/LoanRecord.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <QtEndian>

using namespace recordLayout;

namespace {

// The length goes through unsigned char: a title of 200 bytes would otherwise read as negative
// where char is signed.
QByteArrayView readText(const char* image, TextField field) {
    // A damaged or foreign length byte above the capacity is read as the capacity.
    const auto length = std::min<qsizetype>(static_cast<unsigned char>(image[field.offset]), field.capacity);
    return QByteArrayView(image + field.offset + 1, length);
}

void writeText(char* image, TextField field, QByteArrayView text) {
    const auto length = std::min(text.size(), field.capacity);
    // Clears the whole field, so a shorter text leaves no tail of the earlier one; `text` must
    // therefore not point into this field.
    std::memset(image + field.offset, 0, size_t(field.capacity + 1));
    image[field.offset] = static_cast<char>(length);
    std::memcpy(image + field.offset + 1, text.data(), size_t(length));
}

// Reads the bits through an integer of the same width, so the image needs no alignment.
TDateTime readDate(const char* image, qsizetype offset) {
    return std::bit_cast<double>(qFromLittleEndian<quint64>(image + offset));
}

void writeDate(char* image, qsizetype offset, TDateTime value) {
    qToLittleEndian(std::bit_cast<quint64>(value), image + offset);
}

} // namespace

QByteArrayView LoanRecordView::personName() const {
    return readText(m_image, recordLayout::personName);
}
QByteArrayView LoanRecordView::phone() const {
    return readText(m_image, recordLayout::phone);
}
QByteArrayView LoanRecordView::title() const {
    return readText(m_image, recordLayout::title);
}
QByteArrayView LoanRecordView::kind() const {
    return readText(m_image, recordLayout::kind);
}
unsigned char LoanRecordView::lentByte() const {
    return static_cast<unsigned char>(m_image[lentOffset]);
}
TDateTime LoanRecordView::loanDate() const {
    return readDate(m_image, loanDateOffset);
}
TDateTime LoanRecordView::returnDate() const {
    return readDate(m_image, returnDateOffset);
}

// Copies every byte, even those past a text's length, so fields not set afterwards stay exactly as
// stored.
TLoanRecord::TLoanRecord(const LoanRecordView& source) {
    std::memcpy(m_image.data(), source.image(), size_t(loanRecordSize));
}

void TLoanRecord::setPersonName(QByteArrayView text) {
    writeText(m_image.data(), recordLayout::personName, text);
}
void TLoanRecord::setPhone(QByteArrayView text) {
    writeText(m_image.data(), recordLayout::phone, text);
}
void TLoanRecord::setTitle(QByteArrayView text) {
    writeText(m_image.data(), recordLayout::title, text);
}
void TLoanRecord::setKind(QByteArrayView text) {
    writeText(m_image.data(), recordLayout::kind, text);
}
void TLoanRecord::setLent(bool lent) {
    m_image[lentOffset] = lent ? 1 : 0;
}
void TLoanRecord::setLoanDate(TDateTime value) {
    writeDate(m_image.data(), loanDateOffset, value);
}
void TLoanRecord::setReturnDate(TDateTime value) {
    writeDate(m_image.data(), returnDateOffset, value);
}
