#pragma once

// The reminder of the loans past their due date: how many there are and the first few, oldest first, in the
// words the desktop notification and `korvanta-tool remind --print` give them.

#include "store/files/DueDates.h"
#include "store/scan/Scan.h"

#include <QString>
#include <QStringList>

#include <vector>

struct OverdueLoan {
    RecordNumber record = 0;
    QByteArray person; // Windows-1251, as the record holds it
    QByteArray title;
    bool lent = true;
    qint64 days = 0; // past the due date
};

struct OverdueLoans {
    qint64 count = 0;
    std::vector<OverdueLoan> first; // the oldest `firstFew`
};

// The loans still out whose due date is before `today`'s day, read on several threads at once.
Partial<OverdueLoans> overdueLoans(const DataFolder& folder, const DueDates& dates, TDateTime today, size_t firstFew);

// "Korvanta: 3 просрочени заема", and a line for each of the first few ("Иван Петров: Под игото, просрочен с
// 12 дни", "взето от" for a thing borrowed), then "… и още 2". Texts from the file are plain, their control
// characters escaped as the tool shows them.
struct ReminderText {
    QString summary;
    QStringList lines;
};
ReminderText reminderText(const OverdueLoans& overdue);
