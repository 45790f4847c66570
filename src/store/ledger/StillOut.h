#pragma once

// The loans still out, oldest first, as the companion command's `outstanding` lists them: which loans are
// listed, the days each has been out, and whether the file already holds them in that order.

#include "store/files/DueDates.h"
#include "store/files/LoanRecord.h"
#include "store/ledger/LoanFilter.h"
#include "store/scan/Scan.h"
#include "store/text/DateTime.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <vector>

// The `index`-th loan described in cell `cell` of the fold that read it.
struct DescribedLoan {
    int cell = 0;
    quint32 index = 0;
    friend bool operator==(const DescribedLoan&, const DescribedLoan&) = default;
};
using LoanDescription = std::function<void(int cell, const LoanRecordView& record, RecordNumber number)>;

// Loans not yet returned, oldest first (file order among equals, dates no calendar can stand for last);
// `today` counts the days out. Each is handed to `describe` on the thread that read it, with the number of
// the fold's cell it was read in (what is made of it is kept in `FoldCells`); the order returned finds
// again what was made of it.
Partial<std::vector<DescribedLoan>> outstanding(const DataFolder& folder, const LoanFilter& filter, TDateTime today,
                                                const LoanDescription& describe, OpenMode mode = OpenMode::Tolerant);

// What `outstanding` orders loans by: the loan date, with no date and dates no calendar can stand for last.
double oldestFirstKey(TDateTime loanDate);

// Whether a loan is one `outstanding` lists: still out, whatever `filter.show` says, and let through by it.
bool isOutstanding(const LoanFilter& filter, TDateTime today, const LoanRecordView& record, RecordNumber number);

// Follows the dates of listed loans as they come, to tell whether they come oldest first as `outstanding`
// orders them. One follows a block of the file; `follow` then joins the blocks in file order.
class OldestFirst {
public:
    void see(const LoanRecordView& record);
    void follow(const OldestFirst& block);
    bool holds() const { return m_holds; }

private:
    // Dates from `first` to `last` come next, oldest first among themselves when `holds`.
    void join(double first, double last, bool holds);
    bool m_any = false;
    bool m_holds = true;
    double m_first = 0;
    double m_last = 0;
};

// Whether the loans `outstanding` lists already come oldest first in the file: then they can be written as
// they are read, with nothing kept. Read on several threads at once.
Partial<bool> outstandingInFileOrder(const DataFolder& folder, const LoanFilter& filter, TDateTime today,
                                     OpenMode mode = OpenMode::Tolerant);

// Days from the loan's calendar day to `today`'s, each the day its date is shown on; nothing for no date (0)
// and for a date no calendar can stand for.
std::optional<qint64> daysOut(TDateTime loanDate, TDateTime today);
// The same with today's calendar day worked out once, for many loans.
std::optional<qint64> daysOut(TDateTime loanDate, const CalendarParts& today);
