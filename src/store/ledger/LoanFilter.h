#pragma once

// Which loans a list shows, as the companion command's `outstanding` and the overview's loans page ask:
// still out or returned, one direction, a text in the person or the title, one person, out longer than
// some days, due before a day. One set of rules for both; the overview applies the text rules to its
// numbered texts (LoanTable), the rest through the same functions.

#include "store/files/DueDates.h"
#include "store/files/LoanRecord.h"
#include "store/text/DateTime.h"

#include <QByteArray>
#include <QDate>

#include <optional>

struct LoanFilter {
    enum class Show { Open, Returned, All };
    Show show = Show::Open;
    std::optional<bool> lent = std::nullopt;         // only one direction
    QByteArray loweredText = {};                     // in the person or the title, Windows-1251, lower case
    std::optional<QByteArray> person = std::nullopt; // exactly this person, letter case ignored
    std::optional<int> olderThanDays = std::nullopt;
    // Only loans still out due before this day: today for the overdue ones, the day after today + N for those
    // due within N days, the overdue among them.
    std::optional<QDate> dueBefore = std::nullopt;
    // Where `dueBefore` finds a record's due day; the overview's loans page keeps its own.
    const DueDates* dueDates = nullptr;
};

// Not returned, and one direction or the other.
inline bool isOpenLoan(TDateTime returnDate, unsigned char lentByte) {
    return returnDate == 0 && lentByte <= 1;
}

// The rules that read no text, for a list that tells texts its own way.
bool showsState(LoanFilter::Show show, TDateTime returnDate, unsigned char lentByte);
// Out longer than `olderThanDays` by `today`, when the filter asks for it.
bool isOldEnough(const LoanFilter& filter, TDateTime loanDate, TDateTime today);
// Due before `dueBefore`, when the filter asks for it: a loan still out with a due day before it.
bool isDueInTime(const LoanFilter& filter, bool open, std::optional<QDate> due);

// Whether a record is one the filter lets through, by every rule.
bool isListed(const LoanFilter& filter, TDateTime today, const LoanRecordView& record, RecordNumber number);
