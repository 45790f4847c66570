/*
 * Decides whether a loan record passes a LoanFilter. isListed puts every rule together and stops
 * at the first that fails, testing the stored bytes before the texts, the due day and the age. The
 * smaller functions take plain values, so a caller without a record can apply them one at a time.
 */
#include "store/ledger/LoanFilter.h"

#include "store/ledger/StillOut.h"
#include "store/text/TextLower.h"

// An unreturned record whose lent byte is 2 is neither Open nor Returned, so it shows under All
// alone.
bool showsState(LoanFilter::Show show, TDateTime returnDate, unsigned char lentByte) {
    switch (show) {
    case LoanFilter::Show::Open:
        return isOpenLoan(returnDate, lentByte);
    case LoanFilter::Show::Returned:
        return returnDate != 0;
    case LoanFilter::Show::All:
        break;
    }
    return true;
}

bool isOldEnough(const LoanFilter& filter, TDateTime loanDate, TDateTime today) {
    if (!filter.olderThanDays)
        return true;
    // The limit itself is not enough: with olderThanDays 30, a loan out 30 days fails and one out
    // 31 passes. Where daysOut gives nothing, the loan is left out.
    const auto days = daysOut(loanDate, today);
    return days && *days > *filter.olderThanDays;
}

bool isDueInTime(const LoanFilter& filter, bool open, std::optional<QDate> due) {
    return !filter.dueBefore || (open && due && *due < *filter.dueBefore);
}

bool isListed(const LoanFilter& filter, TDateTime today, const LoanRecordView& record, RecordNumber number) {
    if (!showsState(filter.show, record.returnDate(), record.lentByte()) ||
        (filter.lent && !record.isLent(*filter.lent)))
        return false;
    if (!filter.loweredText.isEmpty() && !containsIgnoringCase(record.personName(), filter.loweredText) &&
        !containsIgnoringCase(record.title(), filter.loweredText))
        return false;
    if (filter.person && !equalsIgnoringCase(record.personName(), *filter.person))
        return false;
    if (filter.dueBefore && !isDueInTime(filter, isOpenLoan(record.returnDate(), record.lentByte()),
                                         filter.dueDates ? filter.dueDates->dueOf(record, number) : std::nullopt))
        return false;
    return isOldEnough(filter, record.loanDate(), today);
}
