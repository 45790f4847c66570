#pragma once

#include "store/files/LoanRecord.h"

#include <QByteArray>

// Windows-1251 bytes of a UTF-8 text, as the data files hold it.
QByteArray cp1251(const char* utf8);

// A record image, for writing fixture files.
QByteArray loanImage(const char* person, const char* phone, const char* title, const char* kind, int lentByte,
                     double loanDate = 45358.5, double returnDate = 0);

// A disc lent (or borrowed) on 7 March 2024 at noon, the phone 0888 123 456, as the tests of the loan file
// write it.
TLoanRecord discLoan(const QByteArray& person, const QByteArray& title, bool lent = true, TDateTime returned = 0);

// The record's bytes as the loan file holds them.
QByteArray imageOf(const TLoanRecord& record);
