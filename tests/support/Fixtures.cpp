/*
 * Builds loan records and their raw images from readable UTF-8 arguments, turning text to
 * Windows-1251 before it enters a record.
 */
#include "Fixtures.h"

#include "store/files/LoanFile.h"
#include "store/text/Win1251.h"

QByteArray cp1251(const char* utf8) {
    return toWin1251(QString::fromUtf8(utf8));
}

QByteArray loanImage(const char* person, const char* phone, const char* title, const char* kind, int lentByte,
                     double loanDate, double returnDate) {
    TLoanRecord record;
    record.setPersonName(cp1251(person));
    record.setPhone(cp1251(phone));
    record.setTitle(cp1251(title));
    record.setKind(cp1251(kind));
    record.setLoanDate(loanDate);
    record.setReturnDate(returnDate);
    QByteArray image(record.data(), loanRecordSize);
    // Set in the copied image and not through setLent, so that a test can store a value no bool
    // gives, such as 2.
    image[439] = char(lentByte);
    return image;
}

TLoanRecord discLoan(const QByteArray& person, const QByteArray& title, bool lent, TDateTime returned) {
    TLoanRecord record;
    record.setPersonName(person);
    record.setPhone("0888 123 456");
    record.setTitle(title);
    record.setKind(cp1251("Диск"));
    record.setLent(lent);
    // Days since 30 December 1899: 45358 is 7 March 2024, and .5 is noon.
    record.setLoanDate(45358.5);
    record.setReturnDate(returned);
    return record;
}

QByteArray imageOf(const TLoanRecord& record) {
    return QByteArray(record.data(), loanRecordSize);
}
