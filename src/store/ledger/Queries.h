#pragma once

// The rules about loans that the windows show: who is listed, which loans are a person's, a name's phone,
// the names known, what a search finds, what the completion picks, which record a return marks. Each
// reads the loan record file of the data folder it is given once, from the first record, in plain values out.

#include "store/files/IoError.h"
#include "store/files/LoanFile.h"
#include "store/scan/Scan.h"
#include "store/text/DateTime.h"
#include "store/text/TextNumbers.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct PersonRow {
    QByteArrayView name;  // as the person's first listed loan spells it
    QByteArrayView phone; // of the person's last loan of the direction
};

// People's rows and the texts they view.
struct PeopleRows {
    std::vector<PersonRow> rows;
    std::vector<char> names; // one after another
    // For each person, the length of their phone, then room for a record's phone, in blocks that never
    // move as more are added.
    std::vector<std::unique_ptr<char[]>> phones;
};

// One person per name of the direction, letter case ignored, in the order first met. A person whose every
// loan of the direction is returned is left out unless `showReturned`. A missing file lists nobody.
Partial<PeopleRows> peopleOf(const DataFolder& folder, bool lent, bool showReturned);

struct LoanRow {
    QByteArray title;
    QByteArray kind;
    TDateTime loanDate = 0;
    TDateTime returnDate = 0;
    RecordNumber number = -1;
};

// Hands `take` the loans of the direction whose person equals `person` with letter case ignored, one at a
// time in file order; returned ones only when `showReturned`. The file must open. Returns the failure
// that ended the reading, if one did.
Partial<Nothing> forEachLoanOf(const DataFolder& folder, QByteArrayView person, bool lent, bool showReturned,
                               const std::function<void(LoanRow&&)>& take);
// The same loans, collected.
Partial<std::vector<LoanRow>> loansOf(const DataFolder& folder, QByteArrayView person, bool lent, bool showReturned);

// The phone of the last loan recorded under exactly this name; nothing when there is none.
Partial<std::optional<QByteArray>> lastPhoneOf(const DataFolder& folder, QByteArrayView name);

// Every name exactly as recorded, each once, in the locale's order with letter case ignored; kept as the
// file holds them, so that a hundred thousand names take a few bytes each.
class KnownNames {
public:
    KnownNames() = default;
    KnownNames(TextNumbers texts, std::vector<quint32> order) : m_texts(std::move(texts)), m_order(std::move(order)) {}

    qsizetype size() const { return qsizetype(m_order.size()); }
    QByteArrayView name(qsizetype position) const { return m_texts.text(m_order[size_t(position)]); }

private:
    TextNumbers m_texts;
    std::vector<quint32> m_order; // the numbers of `m_texts` in the list's order
};
Partial<KnownNames> knownNames(const DataFolder& folder);

struct SearchMatch {
    QByteArray personName;
    bool lent = false;
    bool returned = false;
};

// The loans whose title holds `loweredText` (already in small letters; an empty text is in no title),
// whose kind is `kind` unless `anyKind`, returned ones only when `showReturned`; in file order.
Partial<std::vector<SearchMatch>> searchMatches(const DataFolder& folder, QByteArrayView loweredText,
                                                QByteArrayView kind, bool anyKind, bool showReturned);

// The position of the last of `names` that begins with `typedInSmallLetters` when letter case is ignored, or
// -1; an empty text picks none.
int completionMatch(const KnownNames& names, QByteArrayView typedInSmallLetters);

// What a row of the loans list knows of its loan: facts of its record when the list was filled.
struct ListedLoan {
    RecordNumber number = -1;
    QByteArray title;
    TDateTime loanDate = 0; // as the record holds it
    QByteArray person;      // whose loans the list shows
    bool lent = false;
};

// Stamps `when` as the return date of the listed loan's own record when it still is that loan, not yet
// returned; else of the first record that is. Returns the record marked, or nothing when none is.
std::optional<RecordNumber> markReturned(const DataFolder& folder, const ListedLoan& loan, TDateTime when);
