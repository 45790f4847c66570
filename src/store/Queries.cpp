/*
 * Reads the loan file through `collect` to build the lists of people, loans, names and search
 * matches, and marks a listed loan as returned. A record gives views of its texts, so what is kept
 * is copied out of it. A read failure does not discard a result: it is handed back beside what was
 * found before it. The record number carried in a loan row tells a later marking which record to
 * try first.
 */
#include "store/Queries.h"

#include "store/TextLower.h"
#include "store/Win1251.h"

#include <QCollator>

#include <algorithm>
#include <array>

namespace {

constexpr qsizetype personNameCapacity = 80;

// A phone held in place: a person's phone changes with almost every record.
class PhoneText {
public:
    // Cuts a longer phone to the array's size. Only `m_length` bytes count, so what a longer
    // earlier phone left behind it is not read.
    void assign(QByteArrayView phone) {
        m_length = std::min<qsizetype>(phone.size(), qsizetype(m_bytes.size()));
        std::copy_n(phone.begin(), m_length, m_bytes.begin());
    }
    QByteArray bytes() const { return QByteArray(m_bytes.data(), m_length); }

private:
    std::array<char, 80> m_bytes{};
    qsizetype m_length = 0;
};

} // namespace

std::optional<size_t> CaselessNames::find(QByteArrayView name) const {
    char lowered[personNameCapacity];
    const QByteArrayView key = TextLower(name.first(std::min(name.size(), personNameCapacity)), lowered);
    const auto found = m_numbers.find(std::string_view(key.data(), size_t(key.size())));
    return found == m_numbers.end() ? std::nullopt : std::optional(found->second);
}

// Call only after `find` gave nothing for the name: a repeat would add no entry, and the number
// returned would be that of the last name added. Numbers run from 0 in the order of adding.
size_t CaselessNames::add(QByteArrayView name) {
    const QByteArray& key = m_keys.emplace_back(TextLower(name));
    m_numbers.emplace(std::string_view(key.constData(), size_t(key.size())), m_numbers.size());
    return m_numbers.size() - 1;
}

// A person enters the list at the first record that qualifies, spelled as there. Later records in
// the same direction replace the phone, even returned ones while `showReturned` is false: an open
// loan with phone 111 followed by a returned one with 222 gives 222.
Partial<std::vector<PersonRow>> peopleOf(bool lent, bool showReturned) {
    struct Person {
        QByteArray name;
        PhoneText phone;
    };
    std::vector<Person> people;
    CaselessNames numbers;
    const auto scanned = collect<bool>(OpenMode::Tolerant, [&](bool&, const LoanRecordView& record, RecordNumber) {
        if (!record.isLent(lent))
            return;
        if (const auto known = numbers.find(record.personName())) {
            people[*known].phone.assign(record.phone());
        } else if (showReturned || !record.isReturned()) {
            // `numbers` and `people` grow together, so that a name's number is also its index in
            // `people`.
            numbers.add(record.personName());
            people.push_back({record.personName().toByteArray(), {}});
            people.back().phone.assign(record.phone());
        }
    });
    Partial<std::vector<PersonRow>> result{{}, scanned.failure};
    result.found.reserve(people.size());
    for (const Person& person : people)
        result.found.push_back({person.name, person.phone.bytes()});
    return result;
}

std::optional<EInOutError> forEachLoanOf(QByteArrayView person, bool lent, bool showReturned,
                                         const std::function<void(LoanRow&&)>& take) {
    // Cut to the same length as in `CaselessNames::find`, so both look a long name up by the same
    // leading bytes.
    const QByteArrayView name = person.first(std::min(person.size(), personNameCapacity));
    return collect<bool>(OpenMode::Checked,
                         [&](bool&, const LoanRecordView& record, RecordNumber number) {
                             if (record.isLent(lent) && equalsIgnoringCase(record.personName(), name) &&
                                 (showReturned || !record.isReturned()))
                                 take({record.title().toByteArray(), record.kind().toByteArray(), record.loanDate(),
                                       record.returnDate(), number});
                         })
        .failure;
}

Partial<std::vector<LoanRow>> loansOf(QByteArrayView person, bool lent, bool showReturned) {
    Partial<std::vector<LoanRow>> loans;
    loans.failure =
        forEachLoanOf(person, lent, showReturned, [&loans](LoanRow&& loan) { loans.found.push_back(std::move(loan)); });
    return loans;
}

// Each later match overwrites the one before, so the last record wins, whatever its direction and
// returned or not. The name must match byte for byte, letter case included. Nothing found differs
// from a found but empty phone.
Partial<std::optional<QByteArray>> lastPhoneOf(QByteArrayView name) {
    return collect<std::optional<QByteArray>>(
        OpenMode::Tolerant, [&](std::optional<QByteArray>& phone, const LoanRecordView& record, RecordNumber) {
            if (record.personName() == name)
                phone = record.phone().toByteArray();
        });
}

Partial<QStringList> knownNames() {
    std::vector<QByteArray> names;
    QSet<QByteArray> known;
    const auto scanned = collect<bool>(OpenMode::Tolerant, [&](bool&, const LoanRecordView& record, RecordNumber) {
        const QByteArrayView name = record.personName();
        // The lookup borrows the record's bytes without copying; only a new name is copied, since
        // the set must own its keys. Names differing in case count as two.
        if (!known.contains(QByteArray::fromRawData(name.data(), name.size()))) {
            known.insert(name.toByteArray());
            names.push_back(name.toByteArray());
        }
    });
    QCollator caseless;
    caseless.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QCollatorSortKey, QString>> keyed;
    keyed.reserve(names.size());
    for (const QByteArray& name : names) {
        QString text = fromWin1251(name);
        // The sort key is made once for each name, not at each comparison. `text` is still whole
        // when its key is made, as the move happens inside `emplace_back`.
        keyed.emplace_back(caseless.sortKey(text), std::move(text));
    }
    // Stable, so names the collator holds equal stay in the order the file first had them.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    Partial<QStringList> result{{}, scanned.failure};
    result.found.reserve(qsizetype(keyed.size()));
    for (auto& [key, text] : keyed)
        result.found.append(std::move(text));
    return result;
}

// Gives one match for each fitting record, so a person with three such loans appears three times.
// The kind is compared byte for byte, and not at all when `anyKind` is set.
Partial<std::vector<SearchMatch>> searchMatches(QByteArrayView loweredText, QByteArrayView kind, bool anyKind,
                                                bool showReturned) {
    return collect<std::vector<SearchMatch>>(
        OpenMode::Tolerant, [&](std::vector<SearchMatch>& matches, const LoanRecordView& record, RecordNumber) {
            if (containsIgnoringCase(record.title(), loweredText) && (anyKind || record.kind() == kind) &&
                (showReturned || !record.isReturned()))
                matches.push_back({record.personName().toByteArray(), record.isLent(true), record.isReturned()});
        });
}

int completionMatch(const std::vector<QByteArray>& namesInSmallLetters, QByteArrayView typedInSmallLetters) {
    // Every name starts with an empty text, so without this the last name would be offered before
    // anything is typed.
    if (typedInSmallLetters.isEmpty())
        return -1;
    // Goes from the end, so the last match wins: for ana, anton, boris and the typed "an" the
    // answer is 1. The test before the decrement keeps the unsigned index from wrapping at 0.
    for (size_t i = namesInSmallLetters.size(); i-- > 0;) {
        if (namesInSmallLetters[i].startsWith(typedInSmallLetters))
            return int(i);
    }
    return -1;
}

// The listed number may be out of date, so the loan is recognised by its contents: if record 7 no
// longer fits, the first record that does is stamped, and its number returned. A loan already
// returned never fits, which keeps its earlier date. Dates are compared as text, so two that print
// alike count as equal.
std::optional<RecordNumber> markReturned(const ListedLoan& loan, TDateTime when) {
    const auto fits = [&loan](const LoanRecordView& record, RecordNumber) {
        return record.isLent(loan.lent) && record.title() == loan.title && !record.isReturned() &&
               equalsIgnoringCase(record.personName(), loan.person) &&
               DateTimeText(record.loanDate()) == loan.loanDateText;
    };
    return rewriteReturnDate(loan.number, fits, when);
}
