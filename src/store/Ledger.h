#pragma once

// What the companion command reads out of the two files, beyond what the windows show: the loans still
// out, each person's balance, the money a title names, and what the program tolerates silently.

#include "store/DateTime.h"
#include "store/LoanFile.h"
#include "store/Queries.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// A record as the file holds it, with its number.
struct RecordEntry {
    RecordNumber number = -1;
    QByteArray person;
    QByteArray phone;
    QByteArray title;
    QByteArray kind;
    int lentByte = 0;
    TDateTime loanDate = 0;
    TDateTime returnDate = 0;
    bool lent() const { return lentByte == 1; }
    bool returned() const { return returnDate != 0; }
};

RecordEntry entryOf(const LoanRecordView& record, RecordNumber number);

struct OutstandingFilter {
    std::optional<bool> lent = std::nullopt; // only one direction
    std::optional<int> olderThanDays = std::nullopt;
    std::optional<QByteArray> person = std::nullopt; // letter case ignored
};

// The `index`-th loan described on thread `thread`.
struct DescribedLoan {
    int thread = 0;
    quint32 index = 0;
    friend bool operator==(const DescribedLoan&, const DescribedLoan&) = default;
};
using LoanDescription = std::function<void(int thread, const LoanRecordView& record, RecordNumber number)>;

// Loans not yet returned, oldest first (file order among equals, dates no calendar can stand for last);
// `today` counts the days out. Each is handed to `describe` on the thread that read it, with the thread's
// number (below `partsForTheCores()`); the order returned finds again what was made of it.
Partial<std::vector<DescribedLoan>> outstanding(const OutstandingFilter& filter, TDateTime today,
                                                const LoanDescription& describe);

// What `outstanding` orders loans by: the loan date, with no date and dates no calendar can stand for last.
double oldestFirstKey(TDateTime loanDate);

// Whether a loan is one `outstanding` lists.
bool isOutstanding(const OutstandingFilter& filter, TDateTime today, const LoanRecordView& record);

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
Partial<bool> outstandingInFileOrder(const OutstandingFilter& filter, TDateTime today);

// Days from the loan's calendar day to `today`'s, each the day its date is shown on; nothing for no date (0)
// and for a date no calendar can stand for.
std::optional<qint64> daysOut(TDateTime loanDate, TDateTime today);

// Money in hundredths, exact. A title names at most `mostWholeDigits` digits before its decimal mark, so
// that the sums of any file, of up to 10^12 loans, stay far inside the type.
using Hundredths = __int128;
inline constexpr int mostWholeDigits = 24;

// The sum the first number in a title names, with its sign: "20 лв", "20,50", "20.50", "-5", ",5",
// "1 200", "1.200", "1.000,50". Nothing when it names no sum for sure: no digit, a third decimal ("1,005"),
// a decimal mark and digits right after the number ("1.200.50", "1,5,6"), more than `mostWholeDigits`
// digits before the decimal mark. The rules in full are in the README's section on the companion command.
std::optional<Hundredths> amountIn(QByteArrayView title);

inline constexpr const char* moneyKind = "\xcf\xe0\xf0\xe8"; // "Пари" in Windows-1251

// A person's loans counted, kept apart from their name while the file is read: counting a loan then
// touches one small entry.
struct LoanCounts {
    int openLent = 0;
    int openBorrowed = 0;
    int returned = 0;
    int unknownAmounts = 0;              // open money loans whose title names no sum
    int undatedOpen = 0;                 // open loans with no date (0) or one no calendar can stand for
    std::optional<TDateTime> oldestOpen; // of the open loans with a calendar date
    Hundredths balance = 0;              // open money lent minus open money borrowed
};

// One entry a person, names grouped with letter case ignored, in the order first met.
class Balances {
public:
    size_t size() const { return m_counts.size(); }
    const LoanCounts& counts(size_t person) const { return m_counts[person]; }
    QByteArrayView name(size_t person) const { // as first met
        const quint32 start = person == 0 ? 0 : m_nameEnds[person - 1];
        return QByteArrayView(m_names.data() + start, m_nameEnds[person] - start);
    }

private:
    friend Partial<Balances> balances();
    std::vector<LoanCounts> m_counts;
    std::vector<char> m_names; // one after another
    std::vector<quint32> m_nameEnds;
};

Partial<Balances> balances();

// Something the program reads without a word but a careful user would want to know.
struct Finding {
    QString file;      // "datastr.kvt" or "items.txt"
    qint64 where = -1; // record number, or line number counting from 1
    QString what;      // in Bulgarian
};

// Partial tail, records of zero bytes or without a name, length bytes above a capacity, dates no calendar can
// stand for, direction bytes other than 0 and 1, a return before its loan; in the catalogue, lines without
// "|", text after a Ctrl-Z and lone LFs.
std::vector<Finding> check();
