#pragma once

// A statement of one person: what they have of the user's (lent, not returned) and what the user has of
// theirs (borrowed, not returned), oldest first, with their loans counted as the people list counts them;
// and the short message that tells the person of it.

#include "store/files/DueDates.h"
#include "store/files/LoanRecord.h"
#include "store/ledger/Balances.h"
#include "store/scan/Scan.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <optional>
#include <vector>

// One loan still open, its texts kept in the statement's `texts`.
struct OpenLoan {
    RecordNumber number = 0;
    QDate due; // when it should be back, as the due dates say; none when they set none
    TDateTime loanDate = 0;
    quint32 textsAt = 0; // the phone, the title and the kind, one after another
    quint8 phoneSize = 0;
    quint8 titleSize = 0;
    quint8 kindSize = 0;
    bool lent = false;
};

class Statement {
public:
    QByteArray person;              // Windows-1251, as first met in the file
    LoanCounts counts;              // as the people list counts them: the money balance among them
    std::vector<OpenLoan> lent;     // what the person has of the user's, oldest first
    std::vector<OpenLoan> borrowed; // what the user has of theirs, oldest first

    // The texts of a loan, Windows-1251, as the record holds them.
    QByteArrayView phone(const OpenLoan& loan) const { return text(loan.textsAt, loan.phoneSize); }
    QByteArrayView title(const OpenLoan& loan) const { return text(loan.textsAt + loan.phoneSize, loan.titleSize); }
    QByteArrayView kind(const OpenLoan& loan) const {
        return text(loan.textsAt + loan.phoneSize + loan.titleSize, loan.kindSize);
    }
    bool hasOpenLoans() const { return !lent.empty() || !borrowed.empty(); }

    // Counts record `number` of the person's, and keeps it when it is still open, with its due day in `dues`;
    // `sort` then puts them in order.
    void take(const LoanRecordView& record, RecordNumber number, const DueDates& dues);
    // Whether any loan kept has a due day.
    bool anyDue() const;
    void sort();
    // Room made at once for the open loans to come, each way, and their texts' bytes.
    void reserve(size_t lentLoans, size_t borrowedLoans, size_t textBytes);

private:
    QByteArrayView text(quint32 at, quint8 size) const { return QByteArrayView(m_texts.data() + at, size); }
    std::vector<char> m_texts;
};

// The statement of `person` (Windows-1251, letter case ignored, as the people list groups names), its due
// days from `dues` (the folder's, read with `readDueDates`), with what was read before a failure; nothing
// found when no record names them.
Partial<std::optional<Statement>> statementOf(const DataFolder& folder, QByteArrayView person, const DueDates& dues);

// How many people's open loans `statement --all` holds at once, some 100 bytes each: at 1,000,000 loans, of
// which 750,000 are open, the file is read four times (once to count, three runs).
inline constexpr size_t statementRunLoans = 250000;

// The loan file changed between the readings of `everyStatement`: what was handed out is of two files. Not an
// EInOutError: no file failed, and the command that read it says in its own words that nothing was written.
struct LoanFileChanged {};

// Hands `take` the statement of every person with a loan still open, whole, in the order the people list
// shows them (as first met in the file). The file is read once to count each person's open loans, then
// once for each run of people whose open loans number `mostLoans` in all (or one person's, when they have
// more): what is held at once is one entry a person and the loans of one run. Raises EInOutError, and
// LoanFileChanged when the file is no longer the one first read (its identity, size and change time).
void everyStatement(const DataFolder& folder, const DueDates& dues, size_t mostLoans,
                    const std::function<void(const Statement&)>& take);

// The message to the person, plain UTF-8 text, every line whole: a greeting, what they have of the user's
// and what the user has of theirs, each with its day, the days since and its due day where one is set, the money
// balance as the people list shows it, and today's date. Control characters of the texts are written as "\x1b", as
// everywhere text from the files is shown.
QByteArray statementMessage(const Statement& statement, TDateTime today);

// Whether any open loan of the statement is of money ("Пари").
bool anyMoney(const Statement& statement);
// A due day as the statement writes it, dd.MM.yyyy.
QByteArray dueText(QDate due);
// The money balance of the open "Пари" loans as the people list writes it, and who owes whom, in UTF-8:
// "Пари: +56,00 (ти ми дължиш 56,00)." (and how many sums cannot be read, when any).
QByteArray moneyLine(const Statement& statement);
