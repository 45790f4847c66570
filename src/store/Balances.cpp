/*
 * Adds up, for each person, the open and returned loans and the money balance. Records are first
 * matched to a person's number by their name in small letters; each thread then counts its own
 * records into its own table, indexed by that number. At the end the tables of the threads are
 * added into the first one. Names and counts are joined by nothing but this number, so both must
 * stay in the order in which the numbers were given.
 */
#include "store/Balances.h"

#include "store/RecordKeys.h"

namespace {

// A returned loan raises only its own counter and touches neither the dates nor the balance.
void count(LoanCounts& person, const LoanRecordView& record) {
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
    // Only money moves the balance: 50 lent and 20 borrowed give +30. A title with no readable
    // amount is counted as unknown, so that the balance can be told to be incomplete.
    if (record.kind() != QByteArrayView(moneyKind))
        return;
    if (const auto amount = amountIn(record.title()))
        person.balance += lent ? *amount : -*amount;
    else
        ++person.unknownAmounts;
}

void add(LoanCounts& person, const LoanCounts& more) {
    person.openLent += more.openLent;
    person.openBorrowed += more.openBorrowed;
    person.returned += more.returned;
    person.unknownAmounts += more.unknownAmounts;
    person.undatedOpen += more.undatedOpen;
    // A person without a dated open loan has no oldest date, so an empty one must not take part in
    // the comparison.
    if (more.oldestOpen && (!person.oldestOpen || *more.oldestOpen < *person.oldestOpen))
        person.oldestOpen = more.oldestOpen;
    person.balance += more.balance;
}

} // namespace

Partial<Balances> balances(const DataFolder& folder, size_t peopleExpected) {
    // Only the lookups of the names go one block after another; each thread then counts the loans of its
    // blocks by itself.
    struct OnThread {
        // Holds pointers to record images, which must stay valid until the counting step has gone
        // through them and cleared the list.
        std::vector<std::pair<const char*, quint32>> personOfLoan;
        std::vector<LoanCounts> counts;
    };
    PerThread<OnThread> onThread(partsForTheCores());
    for (int thread = 0; thread < onThread.size(); ++thread)
        onThread[thread].counts.reserve(peopleExpected);
    TextNumbers numbers; // of the names in small letters
    Partial<Balances> people;
    Balances& found = people.found;
    const auto caselessName = [](const LoanRecordView& record, char* buffer) {
        // A record whose lent byte is above 1 gets no key.
        return record.lentByte() > 1 ? std::nullopt : std::optional(caselessKey(record.personName(), buffer));
    };
    people.failure = lookUpEveryRecord(
        folder, numbers, caselessName,
        [&](int thread, const LoanRecordView& record, QByteArrayView key, size_t hash, std::optional<quint32> known) {
            if (!known) {
                known = numbers.add(key, hash);
                const QByteArrayView name = record.personName();
                // The names lie end to end with their ends kept apart: "Ana" and "Bo" become
                // "AnaBo" with the ends 3 and 5. The spelling met first is the one kept for the
                // person.
                found.m_names.insert(found.m_names.end(), name.begin(), name.end());
                found.m_nameEnds.push_back(quint32(found.m_names.size()));
            }
            onThread[thread].personOfLoan.emplace_back(record.image(), *known);
        },
        [&](int thread) {
            OnThread& mine = onThread[thread];
            for (const auto& [record, person] : mine.personOfLoan) {
                // The number may have been given while another thread's block was looked up, so
                // this thread's table can be too short for it.
                if (person >= mine.counts.size())
                    mine.counts.resize(person + 1);
                count(mine.counts[person], LoanRecordView(record));
            }
            mine.personOfLoan.clear();
        });
    found.m_counts = std::move(onThread[0].counts);
    // The first thread may not have met the people numbered last; they need a place before the
    // other tables are added.
    found.m_counts.resize(found.m_nameEnds.size());
    for (int thread = 1; thread < onThread.size(); ++thread) {
        const std::vector<LoanCounts>& counts = onThread[thread].counts;
        for (size_t person = 0; person < counts.size(); ++person)
            add(found.m_counts[person], counts[person]);
    }
    return people;
}
