/*
 * Answers what the windows ask about loans by scanning the loan file. Several answers are folds:
 * blocks are worked on at once, then joined in file order, which is where "first met" and "last
 * recorded" are settled. A person or name becomes a number, which finds its spelling and phone in
 * the arrays beside it. One person's loans are read record by record instead, and marking a return
 * hands a test of the record to the code that rewrites its date.
 */
#include "store/ledger/Queries.h"

#include "store/files/LoanWrites.h"
#include "store/scan/Scan.h"
#include "store/text/Collation.h"
#include "store/text/TextLower.h"
#include "store/text/Win1251.h"

#include <algorithm>

namespace {

// One byte for the length, then the phone's characters, so the capacity must fit in that byte.
constexpr qsizetype phoneRoom = 1 + recordLayout::phone.capacity;
constexpr quint32 roomsInABlock = 4096;

// Person 5000 is in block 1 (5000 / 4096), room 904 (the remainder). The block must have been
// added before.
char* phoneRoomOf(PeopleRows& people, quint32 person) {
    return people.phones[person / roomsInABlock].get() + (person % roomsInABlock) * phoneRoom;
}

// People must come here numbered 0, 1, 2 and on with no gap: a block is made only at a multiple of
// 4096, so person 4096 opens the second one.
void addPhoneRoom(PeopleRows& people, quint32 person) {
    if (person % roomsInABlock == 0)
        people.phones.push_back(std::make_unique_for_overwrite<char[]>(size_t(roomsInABlock * phoneRoom)));
    // The block's memory is not initialised; a length of 0 gives `keepPhone` something valid to
    // compare with.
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

} // namespace

// Only the keys are made in parallel. Numbers, names and phones are filled in by the join, one
// block after another, so the first listed loan decides a person's number and spelling.
Partial<PeopleRows> peopleOf(const DataFolder& folder, bool lent, bool showReturned) {
    Partial<PeopleRows> people;
    PeopleRows& found = people.found;
    // Where each name begins in `found.names`, and one end more: names of 3 and 5 bytes give 0, 3,
    // 8.
    std::vector<size_t> nameStarts{0};
    TextNumbers numbers; // of the names in small letters
    const auto caselessNameOfTheDirection = [lent](const LoanRecordView& record, char* buffer) {
        return record.isLent(lent) ? std::optional(caselessKey(record.personName(), buffer)) : std::nullopt;
    };
    people.failure =
        foldInFileOrder<Nothing, Nothing>(
            folder, OpenMode::Tolerant,
            [&](Nothing&, const LoanBlock& block) { block.makeKeys(caselessNameOfTheDirection); },
            [&](Nothing&, Nothing&, const LoanBlock& block) {
                block.lookUp(numbers, [&](const LoanRecordView& record, QByteArrayView key, size_t hash,
                                          std::optional<quint32> known) {
                    // A returned loan adds nobody unless `showReturned`, yet it still sets the
                    // phone of a person already listed: an open loan with phone A, then a returned
                    // one with phone B, shows B.
                    if (!known && (showReturned || !record.isReturned())) {
                        known = numbers.add(key, hash);
                        found.names.insert(found.names.end(), record.personName().begin(), record.personName().end());
                        nameStarts.push_back(found.names.size());
                        addPhoneRoom(found, *known);
                    }
                    if (known)
                        keepPhone(found, *known, record.phone());
                });
            })
            .failure;
    // The rows are views, so they are made once `names` has stopped growing; growth may move its
    // buffer and leave earlier views dangling.
    found.rows.reserve(numbers.size());
    for (quint32 person = 0; person < numbers.size(); ++person) {
        const char* phone = phoneRoomOf(found, person);
        found.rows.push_back({QByteArrayView(found.names.data() + nameStarts[person],
                                             qsizetype(nameStarts[person + 1] - nameStarts[person])),
                              QByteArrayView(phone + 1, static_cast<unsigned char>(phone[0]))});
    }
    return people;
}

Partial<Nothing> forEachLoanOf(const DataFolder& folder, QByteArrayView person, bool lent, bool showReturned,
                               const std::function<void(LoanRow&&)>& take) {
    // A name longer than a record can hold is cut to that length, or it could equal no stored
    // name.
    const QByteArrayView name = person.first(std::min(person.size(), recordLayout::personName.capacity));
    return readInFileOrder(folder, OpenMode::Checked, [&](const LoanRecordView& record, RecordNumber number) {
        if (record.isLent(lent) && equalsIgnoringCase(record.personName(), name) &&
            (showReturned || !record.isReturned()))
            take({record.title().toByteArray(), record.kind().toByteArray(), record.loanDate(), record.returnDate(),
                  number});
        return true;
    });
}

Partial<std::vector<LoanRow>> loansOf(const DataFolder& folder, QByteArrayView person, bool lent, bool showReturned) {
    Partial<std::vector<LoanRow>> loans;
    loans.failure = forEachLoanOf(folder, person, lent, showReturned, [&loans](LoanRow&& loan) {
                        loans.found.push_back(std::move(loan));
                    }).failure;
    return loans;
}

// A block yields its own last match, and a later block's match replaces it. A loan with an empty
// phone is a match too, giving an empty text, not nothing.
Partial<std::optional<QByteArray>> lastPhoneOf(const DataFolder& folder, QByteArrayView name) {
    using Phone = std::optional<QByteArray>;
    return foldInFileOrder<Phone, Phone>(
        folder, OpenMode::Tolerant,
        [&](Phone& phone, const LoanBlock& block) {
            block.forEach([&](const LoanRecordView& record, RecordNumber) {
                if (record.personName() == name)
                    phone = record.phone().toByteArray();
            });
        },
        [](Phone& phone, Phone& later, const LoanBlock&) {
            if (later)
                phone = std::move(later);
            // The thread uses the same value for its next block; a phone left in it would be
            // joined again and could displace a newer one.
            later.reset();
        });
}

Partial<KnownNames> knownNames(const DataFolder& folder) {
    // Each thread looks the names of its blocks up in a table of its own; the names new to it are then
    // added to the one table in file order, so that it numbers them as first met in the file.
    struct OnThread {
        // Lives through the thread's blocks, so a name the thread met in an earlier block is not
        // passed on again.
        TextNumbers names;
        std::vector<std::pair<quint32, size_t>> newInBlock; // number, hash
        std::vector<QByteArrayView> texts;
        std::vector<size_t> hashes;
    };
    const auto exactName = [](const LoanRecordView& record, char*) { return std::optional(record.personName()); };
    Partial<TextNumbers> read = foldInFileOrder<TextNumbers, OnThread>(
        folder, OpenMode::Tolerant,
        [&](OnThread& mine, const LoanBlock& block) {
            mine.newInBlock.clear();
            block.makeKeys(exactName);
            block.lookUp(mine.names,
                         [&](const LoanRecordView&, QByteArrayView key, size_t hash, std::optional<quint32> known) {
                             if (!known)
                                 mine.newInBlock.emplace_back(mine.names.add(key, hash), hash);
                         });
        },
        [](TextNumbers& names, OnThread& mine, const LoanBlock&) {
            mine.texts.clear();
            mine.hashes.clear();
            for (const auto& [number, hash] : mine.newInBlock) {
                mine.texts.push_back(mine.names.text(number));
                mine.hashes.push_back(hash);
            }
            names.addNew(mine.texts, mine.hashes);
        });
    TextNumbers& names = read.found;
    const std::optional<EInOutError>& failure = read.failure;
    const auto textOf = [&names](quint32 number) { return names.text(number); };
    // Must come before the move below, as `textOf` reads through `names`.
    std::vector<quint32> order = localeCollation(Qt::CaseInsensitive).order(names.size(), textOf);
    return {KnownNames(std::move(names), std::move(order)), failure};
}

Partial<std::vector<SearchMatch>> searchMatches(const DataFolder& folder, QByteArrayView loweredText,
                                                QByteArrayView kind, bool anyKind, bool showReturned) {
    using Matches = std::vector<SearchMatch>;
    return foldInFileOrder<Matches, Matches>(
        folder, OpenMode::Tolerant,
        [&](Matches& matches, const LoanBlock& block) {
            block.forEach([&](const LoanRecordView& record, RecordNumber) {
                if (containsIgnoringCase(record.title(), loweredText) && (anyKind || record.kind() == kind) &&
                    (showReturned || !record.isReturned()))
                    matches.push_back({record.personName().toByteArray(), record.isLent(true), record.isReturned()});
            });
        },
        [](Matches& matches, Matches& later, const LoanBlock&) {
            std::move(later.begin(), later.end(), std::back_inserter(matches));
            // Emptied for the thread's next block, or these matches would be joined twice.
            later.clear();
        });
}

int completionMatch(const KnownNames& names, QByteArrayView typedInSmallLetters) {
    if (typedInSmallLetters.isEmpty())
        return -1;
    // Goes from the end, so the first hit is the last in list order. The test comes before the
    // decrement: three names are tried at 2, 1, 0, and an empty list not at all.
    for (qsizetype position = names.size(); position-- > 0;) {
        if (startsWithIgnoringCase(names.name(position), typedInSmallLetters))
            return int(position);
    }
    return -1;
}

std::optional<RecordNumber> markReturned(const DataFolder& folder, const ListedLoan& loan, TDateTime when) {
    // The person is compared with letter case ignored, as `forEachLoanOf` does, while the title
    // must be the same bytes. A record already returned does not fit, so its date is not
    // overwritten.
    const auto fits = [&loan](const LoanRecordView& record, RecordNumber) {
        return record.isLent(loan.lent) && record.title() == loan.title && !record.isReturned() &&
               equalsIgnoringCase(record.personName(), loan.person) && sameStoredDate(record.loanDate(), loan.loanDate);
    };
    return rewriteReturnDate(folder, loan.number, fits, when);
}
