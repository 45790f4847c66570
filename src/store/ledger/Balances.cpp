#include "store/ledger/Balances.h"

#include "store/files/LoanKinds.h"
#include "store/scan/Scan.h"

#include <mutex>

void countLoan(LoanCounts& person, const LoanRecordView& record) {
    if (record.isReturned()) {
        ++person.returned;
        return;
    }
    const bool lent = record.isLent(true);
    ++(lent ? person.openLent : person.openBorrowed);
    if (!isShownDate(record.loanDate()))
        ++person.undatedOpen;
    else if (!person.oldestOpen || record.loanDate() < *person.oldestOpen)
        person.oldestOpen = record.loanDate();
    if (record.kind() != moneyKind)
        return;
    if (const auto amount = amountIn(record.title()))
        person.balance += lent ? *amount : -*amount;
    else
        ++person.unknownAmounts;
}

Partial<Balances> balances(const DataFolder& folder, PeopleExpected expected, OpenMode mode) {
    // Only the lookups of the names go one block after another; each thread then counts the loans of its
    // blocks while later blocks have their lookups, into the one table, a thread at a time: a table of
    // every person on each thread would hold the people several times over.
    Partial<Balances> people;
    Balances& found = people.found;
    // Room made at once: tables that grow by doubling hold both their old and their new room meanwhile.
    found.m_counts.reserve(expected.people);
    found.m_names.reserve(expected.nameBytes);
    found.m_nameEnds.reserve(expected.people);
    {
        using PersonOfLoan = std::vector<std::pair<const char*, quint32>>;
        TextNumbers numbers; // of the names in small letters
        numbers.reserve(qsizetype(expected.people), qsizetype(expected.nameBytes));
        std::mutex counting;
        const auto caselessName = [](const LoanRecordView& record, char* buffer) {
            return record.lentByte() > 1 ? std::nullopt : std::optional(caselessKey(record.personName(), buffer));
        };
        FoldCells<PersonOfLoan> personOfLoan;
        people.failure = foldInFileOrder<Nothing>(
                             folder, mode, personOfLoan,
                             [&](PersonOfLoan&, const LoanBlock& block) { block.makeKeys(caselessName); },
                             [&](Nothing&, PersonOfLoan& mine, const LoanBlock& block) {
                                 block.lookUp(numbers, [&](const LoanRecordView& record, QByteArrayView key,
                                                           size_t hash, std::optional<quint32> known) {
                                     if (!known) {
                                         known = numbers.add(key, hash);
                                         const QByteArrayView name = record.personName();
                                         found.m_names.insert(found.m_names.end(), name.begin(), name.end());
                                         found.m_nameEnds.push_back(quint32(found.m_names.size()));
                                     }
                                     mine.emplace_back(record.image(), *known);
                                 });
                             },
                             [&](PersonOfLoan& mine, const LoanBlock&) {
                                 const std::lock_guard<std::mutex> oneAtATime(counting);
                                 for (const auto& [record, person] : mine) {
                                     if (person >= found.m_counts.size())
                                         found.m_counts.resize(person + 1);
                                     countLoan(found.m_counts[person], LoanRecordView(record));
                                 }
                                 mine.clear();
                             })
                             .failure;
    }
    // The room expected is given back once the names are no longer looked up: names that differ only in
    // letter case are one person.
    found.m_counts.resize(found.m_nameEnds.size());
    found.m_counts.shrink_to_fit();
    found.m_names.shrink_to_fit();
    found.m_nameEnds.shrink_to_fit();
    return people;
}
