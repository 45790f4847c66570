/*
 * Finds the loans past their due date and words them in Bulgarian. The scan keeps a record number
 * and the days late for each; once `outstanding` has given the order, the first few records are
 * read again for their texts. `reminderText` then works from that result alone, without the file.
 */
#include "store/ledger/Reminder.h"

#include "store/files/LoanFile.h"
#include "store/ledger/StillOut.h"
#include "store/scan/Scan.h"
#include "store/text/OneLine.h"
#include "store/text/Win1251.h"

namespace {

struct Late {
    RecordNumber record;
    qint64 days;
};

QString shownText(QByteArrayView win1251) {
    return oneLine(fromWin1251(win1251));
}

} // namespace

Partial<OverdueLoans> overdueLoans(const DataFolder& folder, const DueDates& dates, TDateTime today, size_t firstFew) {
    const QDate day = dayOf(today);
    LoanFilter filter;
    filter.dueDates = &dates;
    filter.dueBefore = day;
    // Only the numbers are kept while the file is read; the texts of the first few are read once the order
    // is known.
    FoldCells<std::vector<Late>> lateOn;
    const auto found =
        outstanding(folder, filter, today, [&](int cell, const LoanRecordView& loan, RecordNumber number) {
            // Fills the list of the cell the loan was read in. One entry must be pushed per call,
            // even when no days are known, for `DescribedLoan::index` to find it again.
            lateOn[cell].push_back({number, daysOverdue(loan, number, dates, day).value_or(0)});
        });
    Partial<OverdueLoans> overdue;
    overdue.failure = found.failure;
    overdue.found.count = qint64(found.found.size());
    for (const DescribedLoan& loan : found.found) {
        if (overdue.found.first.size() == firstFew)
            break;
        const Late& late = lateOn[loan.cell][loan.index];
        // A record that `recordAt` does not give is passed over and the next oldest takes its
        // place, though it stays in the count.
        if (const auto record = recordAt(folder, late.record))
            overdue.found.first.push_back({late.record, record->view().personName().toByteArray(),
                                           record->view().title().toByteArray(), record->view().isLent(true),
                                           late.days});
    }
    return overdue;
}

ReminderText reminderText(const OverdueLoans& overdue) {
    ReminderText text;
    text.summary = overdue.count == 1 ? QStringLiteral("Korvanta: 1 просрочен заем")
                                      : QStringLiteral("Korvanta: %1 просрочени заема").arg(overdue.count);
    for (const OverdueLoan& loan : overdue.first)
        text.lines << QStringLiteral("%1%2: %3, просрочен с %4 %5")
                          .arg(loan.lent ? QString() : QStringLiteral("взето от "), shownText(loan.person),
                               shownText(loan.title))
                          .arg(loan.days)
                          .arg(loan.days == 1 ? QStringLiteral("ден") : QStringLiteral("дни"));
    // With 5 late and 3 shown the rest is 2; with none left over the line is not added.
    if (const qint64 more = overdue.count - qint64(overdue.first.size()); more > 0)
        text.lines << QStringLiteral("… и още %1").arg(more);
    return text;
}
