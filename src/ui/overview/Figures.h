#pragma once

// The overview's figures written as the companion command writes them, through the same writer.

#include "store/text/DateTime.h"
#include "store/text/MoneyInTitles.h"

#include <QString>

// "+1 234,00", "-20,00", "0,00".
QString moneyText(Hundredths amount);
// "12 345", "1234": a count with groups of digits as moneyText groups them.
QString countText(qint64 count);
// dd.MM.yyyy; "—" for no date, "няма календарна дата" for a value no calendar can stand for.
QString dayText(TDateTime value);
// "Дадено" for the byte 1, "Взето" for 0, the byte's value otherwise.
QString directionText(unsigned char lentByte);
