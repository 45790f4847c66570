/*
 * Writes small or very long loan files into a work folder and checks what the ledger's queries
 * read back from them, and what marking a loan returned changes in them. Each test first writes
 * its records, whose order gives them their numbers, then asks by folder path. Text is stored as
 * Windows-1251 bytes, so expectations are either converted to those bytes or the results converted
 * back. The long files hold twice fewestRecordsOnAThread records or slightly more, so that results
 * joined from several parts can be compared with file order.
 */
#include "store/ledger/Queries.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/text/TextLower.h"
#include "store/text/Win1251.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr double day = 45358.5;
// Quarters and halves are exact in a double, so dates written to a file can be compared with plain
// equality after being read back.
constexpr double returnedOn = 45400.25;

// A returned date of 0 means the loan is still open. Every loan made here has the same loan date,
// so tests tell loans apart by title, person, phone or position.
QByteArray lent(const char* person, const char* phone, const char* title, double returned = 0,
                const char* kind = "Диск") {
    return loanImage(person, phone, title, kind, 1, day, returned);
}

QByteArray borrowed(const char* person, const char* phone, const char* title, double returned = 0) {
    return loanImage(person, phone, title, "Книга", 0, day, returned);
}

// Neither lent (1) nor borrowed (0), so no people list may show its person, whichever direction is
// asked for.
QByteArray odd(const char* person, const char* title) {
    return loanImage(person, "9", title, "Диск", 7);
}

// GoogleTest builds a new fixture for each test, so no test sees a loan file written by another.
class QueriesTest : public testing::Test {
protected:
    WorkFolder folder;
    void write(const QByteArray& loans) { folder.write(loanFileName, loans); }
};

// Keeps the rows' order, so comparing the result checks the order of the people as well as their
// names and phones.
std::vector<std::pair<QString, QString>> listed(const PeopleRows& people) {
    std::vector<std::pair<QString, QString>> rows;
    for (const PersonRow& person : people.rows)
        rows.emplace_back(fromWin1251(person.name), fromWin1251(person.phone));
    return rows;
}

using People = std::vector<std::pair<QString, QString>>;

struct PeopleCase {
    const char* name;
    bool lent;
    bool showReturned;
    People expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PeopleCase; without it a failure would show the case as raw bytes.
void PrintTo(const PeopleCase& value, std::ostream* out) {
    *out << value.name;
}

class PeopleOfTest : public QueriesTest, public testing::WithParamInterface<PeopleCase> {};

// One person per name with letter case ignored, spelt as first listed, with the phone of the last loan of
// the direction; people with nothing open only with the returned shown; a direction byte of 7 is neither.
TEST_P(PeopleOfTest, GroupsNamesAndKeepsTheLastPhone) {
    // The returned loan of "петър" gives phone 3 even when returned loans are hidden: they decide
    // whether a person is shown, not which phone is taken. Phone 4 belongs to the borrowed
    // direction and must not replace it. "борис" keeps the spelling of his first loan but takes
    // phone 5 from his second.
    write(lent("Петър", "1", "A") + lent("борис", "2", "B", returnedOn) + lent("петър", "3", "C", returnedOn) +
          borrowed("Петър", "4", "D") + odd("Зорница", "E") + lent("Борис", "5", "F", returnedOn) +
          borrowed("ана", "6", "G", returnedOn));
    const auto people = peopleOf(folder.data(), GetParam().lent, GetParam().showReturned);
    EXPECT_FALSE(people.failure);
    EXPECT_EQ(listed(people.found), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PeopleOfTest,
                         testing::Values(PeopleCase{"LentOpen", true, false, {{"Петър", "3"}}},
                                         PeopleCase{"LentAll", true, true, {{"Петър", "3"}, {"борис", "5"}}},
                                         PeopleCase{"BorrowedOpen", false, false, {{"Петър", "4"}}},
                                         PeopleCase{"BorrowedAll", false, true, {{"Петър", "4"}, {"ана", "6"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueriesTest, APersonsLoansAreThoseOfTheNameInAnyCase) {
    // "Иванка" begins with the name asked for but is another person, so names have to match whole.
    // "C" has the right name and the wrong direction.
    write(lent("Иван", "1", "A") + lent("иван", "1", "B", returnedOn) + borrowed("Иван", "1", "C") +
          lent("Иванка", "1", "D") + lent("ИВАН", "1", "E"));
    const auto open = loansOf(folder.data(), cp1251("иван"), true, false);
    ASSERT_EQ(open.found.size(), 2u);
    EXPECT_EQ(open.found[0].title, "A");
    EXPECT_EQ(open.found[0].number, 0);
    EXPECT_EQ(open.found[0].kind, cp1251("Диск"));
    EXPECT_EQ(open.found[0].loanDate, day);
    EXPECT_EQ(open.found[1].title, "E");
    // The number is the record's position in the file, counted from 0 over every record, not over
    // the loans listed: "E" is second in the list but fifth in the file.
    EXPECT_EQ(open.found[1].number, 4);
    const auto all = loansOf(folder.data(), cp1251("Иван"), true, true);
    ASSERT_EQ(all.found.size(), 3u);
    EXPECT_EQ(all.found[1].returnDate, returnedOn);
}

TEST_F(QueriesTest, LoansOfAMissingFileIsFileNotFound) {
    const auto loans = loansOf(folder.data(), cp1251("Иван"), true, false);
    ASSERT_TRUE(loans.failure);
    EXPECT_EQ(loans.failure->text(), "File not found");
}

TEST_F(QueriesTest, RowsBeforeAPartialRecordAreKeptWithTheFailure) {
    // A record is longer than 100 bytes, so the tail is the start of a record that never ends. The
    // two whole records before it must still be answered.
    write(lent("Иван", "1", "A") + lent("Мария", "2", "B") + QByteArray(100, 'x'));
    const auto people = peopleOf(folder.data(), true, false);
    EXPECT_EQ(listed(people.found), (People{{"Иван", "1"}, {"Мария", "2"}}));
    ASSERT_TRUE(people.failure);
    EXPECT_EQ(people.failure->text(), "Read beyond end of file");
    // The failure comes back beside the rows, and the caller chooses whether to turn it into an
    // exception.
    EXPECT_THROW(people.throwFailure(), EInOutError);
    EXPECT_EQ(loansOf(folder.data(), cp1251("Мария"), true, false).found.size(), 1u);
}

TEST_F(QueriesTest, ThePhoneIsTheLastOfExactlyThatName) {
    // Here letter case counts and direction does not: the borrowed loan supplies the phone of
    // "Иван", and "иван" is a separate name with its own.
    write(lent("Иван", "1", "A") + borrowed("Иван", "2", "B") + lent("иван", "3", "C"));
    EXPECT_EQ(lastPhoneOf(folder.data(), cp1251("Иван")).found, QByteArray("2"));
    EXPECT_EQ(lastPhoneOf(folder.data(), cp1251("иван")).found, QByteArray("3"));
    EXPECT_EQ(lastPhoneOf(folder.data(), cp1251("Ива")).found, std::nullopt);
}

QStringList namesIn(const KnownNames& known) {
    QStringList names;
    for (qsizetype position = 0; position < known.size(); ++position)
        names << fromWin1251(known.name(position));
    return names;
}

TEST_F(QueriesTest, KnownNamesAreEachOnceInTheLocalesOrderIgnoringCase) {
    // Only byte-for-byte repeats are dropped, so spellings that differ in case or by a trailing
    // space each stay. Where the order finds two names equal, the one met first in the file comes
    // first: "борис" before "Борис".
    write(lent("борис", "1", "A") + lent("Ана", "1", "B") + lent("Борис", "1", "C") + lent("борис", "1", "D") +
          lent("Яна", "1", "E") + lent("ана ", "1", "F"));
    EXPECT_EQ(namesIn(knownNames(folder.data()).found), (QStringList{"Ана", "ана ", "борис", "Борис", "Яна"}));
}

// A file long enough to be read in parts at once: names met first in a later part come after those of the
// parts before it, as in one reading from the start ("Ана" before "ана", which the collator finds equal).
TEST_F(QueriesTest, KnownNamesReadInPartsKeepTheOrderOfTheFile) {
    QByteArray loans;
    const RecordNumber count = 2 * fewestRecordsOnAThread;
    for (RecordNumber i = 0; i < count; ++i) {
        const bool laterPart = i >= count / 2;
        // "ана" occurs only in the second half, at even positions, while "Ана" is already met at
        // record 1. If the parts were joined in the wrong order, the two equal names would change
        // places.
        loans += lent(laterPart && i % 2 == 0 ? "ана" : i % 3 == 0 ? "Борис" : "Ана", "1", "A");
    }
    write(loans + lent("Яна", "1", "B"));
    EXPECT_EQ(namesIn(knownNames(folder.data()).found), (QStringList{"Ана", "ана", "Борис", "Яна"}));
}

// A file long enough to be read on several threads at once: the people are still in the order first met,
// each with the phone of their last loan, wherever in the file those loans lie.
TEST_F(QueriesTest, PeopleOfALongFileAreInTheOrderFirstMet) {
    QByteArray loans;
    const RecordNumber count = 2 * fewestRecordsOnAThread;
    // "Ана" and "ана" are one person whose loans lie in both halves: the spelling must come from
    // the first half and phone 3 from the second. "Борис" likewise has his last phone, 5, replaced
    // by the very last record.
    for (RecordNumber i = 0; i < count; ++i)
        loans += i < count / 2 ? lent("Ана", "1", "A") : i % 2 ? lent("Борис", "2", "B") : lent("ана", "3", "C");
    write(loans + lent("Яна", "4", "D") + lent("БОРИС", "5", "E"));
    EXPECT_EQ(listed(peopleOf(folder.data(), true, false).found),
              (std::vector<std::pair<QString, QString>>{{"Ана", "3"}, {"Борис", "5"}, {"Яна", "4"}}));
}

// A file long enough to be read on several threads at once: a search finds its matches in file order and
// a name's phone is that of its last loan, wherever in the file they lie.
TEST_F(QueriesTest, SearchesAndPhonesOfALongFileFollowItsOrder) {
    const RecordNumber count = 2 * fewestRecordsOnAThread;
    // One match near the start, one on the last record of the first half, one just into the second
    // half and one next to the end, so a match lost or misplaced where parts meet would show.
    const std::vector<RecordNumber> matchesAt = {5, fewestRecordsOnAThread - 1, fewestRecordsOnAThread + 3, count - 2};
    QByteArray loans;
    for (RecordNumber i = 0; i < count; ++i) {
        const bool match = std::find(matchesAt.begin(), matchesAt.end(), i) != matchesAt.end();
        // A matching loan's person is its own record number, which lets the list of names found
        // stand for the positions found.
        loans += match ? lent(QByteArray::number(i).constData(), "1", "Матрицата")
                       : lent("Ана", QByteArray::number(i % 1000).constData(), "A");
    }
    write(loans);
    QByteArrayList people;
    for (const SearchMatch& match : searchMatches(folder.data(), TextLower(cp1251("матр")), {}, true, false).found)
        people << match.personName;
    EXPECT_EQ(people, (QByteArrayList{"5", QByteArray::number(fewestRecordsOnAThread - 1),
                                      QByteArray::number(fewestRecordsOnAThread + 3), QByteArray::number(count - 2)}));
    // The last record is not a match, since the last match is at count - 2, so it belongs to "Ана"
    // and its phone is (count - 1) % 1000.
    EXPECT_EQ(lastPhoneOf(folder.data(), cp1251("Ана")).found, QByteArray::number((count - 1) % 1000));
}

TEST_F(QueriesTest, ASearchFindsTheTextAnywhereInATitleIgnoringCase) {
    write(lent("Иван", "1", "Матрицата") + borrowed("Мария", "2", "Автомат") +
          lent("Петър", "3", "Мат", returnedOn, "Друго") + lent("Ана", "4", "Книга"));
    // Packs each match into one string: "+" for lent or "-" for borrowed, then "r" if returned, so
    // "Петър+r" is a returned loan lent to Петър.
    const auto matches = [this](const char* text, const char* kind, bool showReturned) {
        QStringList people;
        // The all-kinds flag is worked out from the literal as typed, before conversion to
        // Windows-1251; the converted bytes would not equal the literal.
        for (const SearchMatch& match : searchMatches(folder.data(), TextLower(cp1251(text)), cp1251(kind),
                                                      QByteArray(kind) == "Всички", showReturned)
                                            .found)
            people << fromWin1251(match.personName) + (match.lent ? "+" : "-") + (match.returned ? "r" : "");
        return people;
    };
    EXPECT_EQ(matches("мат", "Всички", false), (QStringList{"Иван+", "Мария-"}));
    EXPECT_EQ(matches("МАТ", "Всички", true), (QStringList{"Иван+", "Мария-", "Петър+r"}));
    EXPECT_EQ(matches("мат", "Диск", true), QStringList{"Иван+"});
    // Unlike the title, the kind is matched with its letter case, so "диск" finds no loan of kind
    // "Диск".
    EXPECT_EQ(matches("мат", "диск", true), QStringList{});
    EXPECT_EQ(matches("", "Всички", true), QStringList{});
}

TEST_F(QueriesTest, TheCompletionIsTheLastKnownNameThatBeginsWithTheTypedTextIgnoringCase) {
    write(lent("Петър", "1", "A") + lent("Ивана", "1", "B") + lent("ана", "1", "C") + lent("ИВАНКА", "1", "D") +
          lent("Иван", "1", "E"));
    const KnownNames names = knownNames(folder.data()).found;
    // The completions below are positions in this list, so the test stops here if the order is not
    // the expected one.
    ASSERT_EQ(namesIn(names), (QStringList{"ана", "Иван", "Ивана", "ИВАНКА", "Петър"}));
    const auto completion = [&names](const char* typed) { return completionMatch(names, cp1251(typed)); };
    EXPECT_EQ(completion("ива"), 3);
    // "Иван" itself is at 1, yet the last name with that beginning wins, "ИВАНКА" at 3. One more
    // letter, "ивана", rules that out and leaves "Ивана" at 2.
    EXPECT_EQ(completion("иван"), 3);
    EXPECT_EQ(completion("ивана"), 2);
    EXPECT_EQ(completion("п"), 4);
    EXPECT_EQ(completion("х"), -1);
    // Typed text longer than the name it starts like matches nothing.
    EXPECT_EQ(completion("петър и"), -1);
    EXPECT_EQ(completion(""), -1);
    EXPECT_EQ(completionMatch(KnownNames(), cp1251("а")), -1);
}

// Reads the double 448 bytes into the given record straight from the file's bytes, so the check
// does not lean on the store's own reading. It is copied out because a record's place in the
// buffer need not be aligned for a double. The record must lie wholly within the file.
double returnDateOf(const QByteArray& file, int record) {
    double value = 0;
    std::memcpy(&value, file.constData() + record * loanRecordSize + 448, sizeof value);
    return value;
}

// listedNumber is where the loan stood when it was listed, which may no longer be its place;
// marked is the record expected to receive the date, or nothing if none may change.
struct MarkCase {
    const char* name;
    RecordNumber listedNumber;
    const char* person;
    std::optional<RecordNumber> marked;
};

void PrintTo(const MarkCase& value, std::ostream* out) {
    *out << value.name;
}

class MarkReturnedTest : public QueriesTest, public testing::WithParamInterface<MarkCase> {};

// Two loans alike but for their people, a returned one, and one of the other direction.
TEST_P(MarkReturnedTest, MarksTheListedLoansOwnRecordElseTheFirstThatStillIsIt) {
    // All five share title and loan date. For "Иван" lent, record 1 is ruled out as returned and
    // record 2 by its direction, which leaves 3 and 4, the latter matching with case ignored.
    write(lent("Мария", "1", "A") + lent("Иван", "2", "A", returnedOn) + borrowed("Иван", "2", "A") +
          lent("Иван", "2", "A") + lent("иван", "2", "A"));
    const QByteArray before = folder.read(loanFileName);
    const ListedLoan loan{GetParam().listedNumber, "A", day, cp1251(GetParam().person), true};
    // The new date differs from returnedOn, so a wrongly marked record 1 would show as well.
    EXPECT_EQ(markReturned(folder.data(), loan, 46000.5), GetParam().marked);
    const QByteArray after = folder.read(loanFileName);
    // Every record is compared, not just the marked one. An empty marked equals no record number,
    // so in "NobodyFits" all five must keep their old dates.
    for (int record = 0; record < 5; ++record)
        EXPECT_EQ(returnDateOf(after, record), GetParam().marked == record ? 46000.5 : returnDateOf(before, record))
            << "record " << record;
}

// "OwnRecord" expects 4 although record 3 fits too and comes earlier: the listed position is tried
// first. In "MovedRecord" position 0 now holds Мария's loan, so the search from the start settles
// on 3.
INSTANTIATE_TEST_SUITE_P(Cases, MarkReturnedTest,
                         testing::Values(MarkCase{"OwnRecord", 4, "Иван", 4}, MarkCase{"MovedRecord", 0, "Иван", 3},
                                         MarkCase{"ReturnedOwnRecord", 1, "Иван", 3},
                                         MarkCase{"OtherPerson", 3, "Мария", 0},
                                         MarkCase{"NobodyFits", 0, "Петър", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
