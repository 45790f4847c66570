#include "store/ledger/Queries.h"

#include "store/files/LoanWrites.h"
#include "store/scan/RecordKeys.h"
#include "store/text/Collation.h"
#include "store/text/TextLower.h"
#include "store/text/Win1251.h"

#include <algorithm>

namespace {

constexpr qsizetype phoneRoom = 1 + recordLayout::phone.capacity;
constexpr quint32 roomsInABlock = 4096;

char* phoneRoomOf(PeopleRows& people, quint32 person) {
    return people.phones[person / roomsInABlock].get() + (person % roomsInABlock) * phoneRoom;
}

void addPhoneRoom(PeopleRows& people, quint32 person) {
    if (person % roomsInABlock == 0)
        people.phones.push_back(std::make_unique_for_overwrite<char[]>(size_t(roomsInABlock * phoneRoom)));
    phoneRoomOf(people, person)[0] = 0;
}

// Writes `phone` into person `person`'s room when it differs: a person's phone is set anew by every loan of
// theirs, and is mostly the same.
void keepPhone(PeopleRows& people, quint32 person, QByteArrayView phone) {
    char* room = phoneRoomOf(people, person);
    if (QByteArrayView(room + 1, static_cast<unsigned char>(room[0])) == phone)
        return;
    room[0] = char(phone.size());
    std::copy(phone.begin(), phone.end(), room + 1);
}

// Hands every record to `step` with what it found so far, one record after another; a read failure ends the
// scan and is kept with what was found.
template <typename Found, typename Step> Partial<Found> collect(const DataFolder& folder, OpenMode mode, Step step) {
    Partial<Found> result;
    result.failure = failureOf([&] {
        scanAll(folder, mode, [&](const LoanRecordView& record, RecordNumber number) {
            step(result.found, record, number);
            return true;
        });
    });
    return result;
}

} // namespace

Partial<PeopleRows> peopleOf(const DataFolder& folder, bool lent, bool showReturned) {
    Partial<PeopleRows> people;
    PeopleRows& found = people.found;
    std::vector<size_t> nameStarts{0};
    TextNumbers numbers; // of the names in small letters
    const auto caselessNameOfTheDirection = [lent](const LoanRecordView& record, char* buffer) {
        return record.isLent(lent) ? std::optional(caselessKey(record.personName(), buffer)) : std::nullopt;
    };
    people.failure = lookUpEveryRecord(
        folder, numbers, caselessNameOfTheDirection,
        [&](const LoanRecordView& record, QByteArrayView key, size_t hash, std::optional<quint32> known) {
            if (!known && (showReturned || !record.isReturned())) {
                known = numbers.add(key, hash);
                found.names.insert(found.names.end(), record.personName().begin(), record.personName().end());
                nameStarts.push_back(found.names.size());
                addPhoneRoom(found, *known);
            }
            if (known)
                keepPhone(found, *known, record.phone());
        });
    found.rows.reserve(numbers.size());
    for (quint32 person = 0; person < numbers.size(); ++person) {
        const char* phone = phoneRoomOf(found, person);
        found.rows.push_back({QByteArrayView(found.names.data() + nameStarts[person],
                                             qsizetype(nameStarts[person + 1] - nameStarts[person])),
                              QByteArrayView(phone + 1, static_cast<unsigned char>(phone[0]))});
    }
    return people;
}

std::optional<EInOutError> forEachLoanOf(const DataFolder& folder, QByteArrayView person, bool lent, bool showReturned,
                                         const std::function<void(LoanRow&&)>& take) {
    const QByteArrayView name = person.first(std::min(person.size(), recordLayout::personName.capacity));
    return collect<bool>(folder, OpenMode::Checked,
                         [&](bool&, const LoanRecordView& record, RecordNumber number) {
                             if (record.isLent(lent) && equalsIgnoringCase(record.personName(), name) &&
                                 (showReturned || !record.isReturned()))
                                 take({record.title().toByteArray(), record.kind().toByteArray(), record.loanDate(),
                                       record.returnDate(), number});
                         })
        .failure;
}

Partial<std::vector<LoanRow>> loansOf(const DataFolder& folder, QByteArrayView person, bool lent, bool showReturned) {
    Partial<std::vector<LoanRow>> loans;
    loans.failure = forEachLoanOf(folder, person, lent, showReturned,
                                  [&loans](LoanRow&& loan) { loans.found.push_back(std::move(loan)); });
    return loans;
}

Partial<std::optional<QByteArray>> lastPhoneOf(const DataFolder& folder, QByteArrayView name) {
    return collectInTurns<std::optional<QByteArray>>(
        folder, OpenMode::Tolerant,
        [&](std::optional<QByteArray>& phone, const LoanRecordView& record, RecordNumber) {
            if (record.personName() == name)
                phone = record.phone().toByteArray();
        },
        [](std::optional<QByteArray>& phone, std::optional<QByteArray>&& later) {
            if (later)
                phone = std::move(later);
        });
}

Partial<KnownNames> knownNames(const DataFolder& folder) {
    PerThread<TextNumbers> namesOfPart(partsForTheCores());
    const auto exactName = [](const LoanRecordView& record, char*) { return std::optional(record.personName()); };
    const auto failure = lookUpEveryRecordInParts(
        folder, namesOfPart, exactName,
        [&](int part, const LoanRecordView&, QByteArrayView key, size_t hash, std::optional<quint32> known) {
            if (!known)
                namesOfPart[part].add(key, hash);
        });
    // The names each later part met first, after those of the parts before it: the order of the file.
    TextNumbers& names = namesOfPart[0];
    for (int part = 1; part < namesOfPart.size(); ++part) {
        const TextNumbers& later = namesOfPart[part];
        std::vector<QByteArrayView> laterNames;
        laterNames.reserve(later.size());
        for (quint32 number = 0; number < later.size(); ++number)
            laterNames.push_back(later.text(number));
        names.addNew(laterNames);
    }
    const auto textOf = [&names](quint32 number) { return names.text(number); };
    std::vector<quint32> order = localeCollation(Qt::CaseInsensitive).order(names.size(), textOf);
    return {KnownNames(std::move(names), std::move(order)), failure};
}

Partial<std::vector<SearchMatch>> searchMatches(const DataFolder& folder, QByteArrayView loweredText,
                                                QByteArrayView kind, bool anyKind, bool showReturned) {
    return collectInTurns<std::vector<SearchMatch>>(
        folder, OpenMode::Tolerant,
        [&](std::vector<SearchMatch>& matches, const LoanRecordView& record, RecordNumber) {
            if (containsIgnoringCase(record.title(), loweredText) && (anyKind || record.kind() == kind) &&
                (showReturned || !record.isReturned()))
                matches.push_back({record.personName().toByteArray(), record.isLent(true), record.isReturned()});
        },
        appendLater<SearchMatch>);
}

int completionMatch(const KnownNames& names, QByteArrayView typedInSmallLetters) {
    if (typedInSmallLetters.isEmpty())
        return -1;
    for (qsizetype position = names.size(); position-- > 0;) {
        if (startsWithIgnoringCase(names.name(position), typedInSmallLetters))
            return int(position);
    }
    return -1;
}

std::optional<RecordNumber> markReturned(const DataFolder& folder, const ListedLoan& loan, TDateTime when) {
    const auto fits = [&loan](const LoanRecordView& record, RecordNumber) {
        return record.isLent(loan.lent) && record.title() == loan.title && !record.isReturned() &&
               equalsIgnoringCase(record.personName(), loan.person) && sameStoredDate(record.loanDate(), loan.loanDate);
    };
    return rewriteReturnDate(folder, loan.number, fits, when);
}
