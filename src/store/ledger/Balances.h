#pragma once

// Each person's open and returned loans counted, with the money balance of their open "Пари" loans.

#include "store/files/LoanRecord.h"
#include "store/scan/Scan.h"
#include "store/text/DateTime.h"
#include "store/text/MoneyInTitles.h"

#include <QByteArrayView>

#include <optional>
#include <vector>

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

// Counts one loan of a person's (a record whose direction byte is 0 or 1): the one way the people list, the
// statements and the overview count a loan and read its sum.
void countLoan(LoanCounts& person, const LoanRecordView& record);

// Room made at once, when known: for that many people and that many bytes of their names.
struct PeopleExpected {
    size_t people = 0;
    size_t nameBytes = 0;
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
    friend Partial<Balances> balances(const DataFolder& folder, PeopleExpected expected, OpenMode mode);
    std::vector<LoanCounts> m_counts;
    std::vector<char> m_names; // one after another
    std::vector<quint32> m_nameEnds;
};

Partial<Balances> balances(const DataFolder& folder, PeopleExpected expected = {}, OpenMode mode = OpenMode::Tolerant);
