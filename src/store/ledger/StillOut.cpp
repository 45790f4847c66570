/*
 * Picks the loans still out, counts their days and puts them oldest first. A loan's date becomes
 * one number to order by, shared by the sort in `outstanding` and the check in `OldestFirst`, so
 * that both mean the same order. The scans work blocks apart and join the results in file order.
 */
#include "store/ledger/StillOut.h"

#include <algorithm>
#include <limits>

std::optional<qint64> daysOut(TDateTime loanDate, TDateTime today) {
    const auto todaysDay = calendarParts(today);
    return todaysDay ? daysOut(loanDate, *todaysDay) : std::nullopt;
}

// A loan day numbered 45000 and a today of 45010 give 10; a loan dated ahead gives a negative
// number.
std::optional<qint64> daysOut(TDateTime loanDate, const CalendarParts& today) {
    const auto loanDay = storedDateParts(loanDate);
    return loanDay ? std::optional(today.days - loanDay->days) : std::nullopt;
}

// Infinity sorts after the finite keys and equals itself, so undated loans keep their file order
// among themselves.
double oldestFirstKey(TDateTime loanDate) {
    return isShownDate(loanDate) ? chronological(loanDate) : std::numeric_limits<double>::infinity();
}

namespace {

double oldestFirstKey(const LoanRecordView& record) {
    // The `::` reaches the overload for a date, which this one hides inside its namespace.
    return ::oldestFirstKey(record.loanDate());
}

} // namespace

bool isOutstanding(const LoanFilter& filter, TDateTime today, const LoanRecordView& record, RecordNumber number) {
    return isOpenLoan(record.returnDate(), record.lentByte()) && isListed(filter, today, record, number);
}

void OldestFirst::see(const LoanRecordView& record) {
    const double key = oldestFirstKey(record);
    join(key, key, true);
}

// A block with no listed loan must change nothing: its dates are still the initial 0.
void OldestFirst::follow(const OldestFirst& block) {
    if (block.m_any)
        join(block.m_first, block.m_last, block.m_holds);
}

void OldestFirst::join(double first, double last, bool holds) {
    // Equal dates are in order. Dates up to 5 followed by a block from 4 to 9 break it, and once
    // broken it stays so.
    if (!holds || (m_any && first < m_last))
        m_holds = false;
    if (!m_any)
        m_first = first;
    m_last = last;
    m_any = true;
}

Partial<bool> outstandingInFileOrder(const DataFolder& folder, const LoanFilter& filter, TDateTime today,
                                     OpenMode mode) {
    const Partial<OldestFirst> file = foldInFileOrder<OldestFirst, OldestFirst>(
        folder, mode,
        [&](OldestFirst& block, const LoanBlock& records) {
            // The thread's value still has the dates of its previous block.
            block = OldestFirst();
            records.forEach([&](const LoanRecordView& record, RecordNumber number) {
                if (isOutstanding(filter, today, record, number))
                    block.see(record);
            });
        },
        [](OldestFirst& file, const OldestFirst& block, const LoanBlock&) { file.follow(block); });
    return {file.found.holds(), file.failure};
}

Partial<std::vector<DescribedLoan>> outstanding(const DataFolder& folder, const LoanFilter& filter, TDateTime today,
                                                const LoanDescription& describe, OpenMode mode) {
    // Sorted by keys made once.
    struct Keyed {
        double key;
        DescribedLoan loan;
    };
    struct OnThread {
        std::vector<Keyed> block;
        // Runs on over the thread's blocks and is not reset with `block`, since it numbers the
        // calls of `describe` in a cell.
        quint32 described = 0;
    };
    Partial<std::vector<Keyed>> all = foldInFileOrder<std::vector<Keyed>, OnThread>(
        folder, mode,
        [&](OnThread& mine, const LoanBlock& block) {
            block.forEach([&](const LoanRecordView& record, RecordNumber number) {
                if (!isOutstanding(filter, today, record, number))
                    return;
                describe(block.cell, record, number);
                mine.block.push_back({oldestFirstKey(record), {block.cell, mine.described++}});
            });
        },
        [](std::vector<Keyed>& joined, OnThread& mine, const LoanBlock&) {
            joined.insert(joined.end(), mine.block.begin(), mine.block.end());
            mine.block.clear();
        });
    const auto older = [](const Keyed& a, const Keyed& b) { return a.key < b.key; };
    std::vector<Keyed>& loans = all.found;
    // Stable, so equal dates stay in file order; a list already in order would come out the same.
    if (!std::is_sorted(loans.begin(), loans.end(), older)) // loans are mostly recorded as they are made
        std::stable_sort(loans.begin(), loans.end(), older);
    Partial<std::vector<DescribedLoan>> open{{}, all.failure};
    open.found.reserve(loans.size());
    for (const Keyed& loan : loans)
        open.found.push_back(loan.loan);
    return open;
}
