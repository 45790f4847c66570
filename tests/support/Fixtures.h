#pragma once

#include <QByteArray>

// Windows-1251 bytes of a UTF-8 text, as the data files hold it.
QByteArray cp1251(const char* utf8);

// A record image, for writing fixture files.
QByteArray loanImage(const char* person, const char* phone, const char* title, const char* kind, int lentByte,
                     double loanDate = 45358.5, double returnDate = 0);
