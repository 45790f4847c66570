/*
 * Checks statements of the loans still open between one person and the owner of the loan file:
 * built for one name, handed out for all people in turn, and written as a message. Each test
 * writes a loan file into a working folder and asks for statements from that folder. Expected
 * results are literal text, or the same figures reached another way: the statements of all people
 * must match those asked for one at a time, and their balances the people list. Flattening a
 * statement to one string lets a single comparison cover its person, counts and loans.
 */
#include "store/exchange/Statement.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/files/DueDates.h"
#include "store/ledger/Balances.h"
#include "store/text/Win1251.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A statement as text to compare: the person, the counts that matter and every open loan.
std::string summary(const Statement& statement) {
    std::string text = fromWin1251(statement.person).toStdString() + ": ";
    // The balance is in hundredths: 20,50 lent less 5 borrowed prints as 1550.
    text += std::to_string(statement.counts.openLent) + "/" + std::to_string(statement.counts.openBorrowed) + "/" +
            std::to_string(statement.counts.returned) + " " + std::to_string(qint64(statement.counts.balance));
    // Lent loans come before borrowed ones whatever their dates, so a loan in the wrong list or
    // place changes the text.
    for (const auto* loans : {&statement.lent, &statement.borrowed}) {
        for (const OpenLoan& loan : *loans)
            text += " | " + fromWin1251(statement.title(loan).toByteArray()).toStdString() + " [" +
                    fromWin1251(statement.kind(loan).toByteArray()).toStdString() + "] " +
                    std::to_string(loan.loanDate) + (loan.lent ? " lent" : " borrowed") + " #" +
                    std::to_string(loan.number) +
                    (loan.due.isValid() ? " due " + loan.due.toString(Qt::ISODate).toStdString() : "");
    }
    return text;
}

// People interleaved through the file, in letter cases of their own, loans out of date order, money both ways.
QByteArray interleaved(int people, int loansEach) {
    QByteArray file;
    for (int loan = 0; loan < loansEach; ++loan) {
        for (int person = 0; person < people; ++person) {
            const QByteArray name = (loan % 2 ? "ЧОВЕК " : "човек ") + QByteArray::number(person);
            const QByteArray title = QByteArray::number(loan * 10 + person) + " лв";
            // 0 is borrowed, 1 is lent. The pattern shifts with the person: person 0 has loans 0,
            // 3 and 6 borrowed, person 1 loans 2, 5 and 8.
            const int lent = (loan + person) % 3 == 0 ? 0 : 1;
            // 7919 leaves 41 modulo 101, so loans 0 to 3 fall 0, 41, 82 and 22 days after 45000,
            // out of date order. The hundredths keep different people's loans of one day apart.
            const double day = 45000 + (loan * 7919 % 101) + person * 0.01;
            file += loanImage(name.constData(), "0888", title.constData(), loan % 4 == 0 ? "Книга" : "Пари", lent, day,
                              loan % 5 == 4 ? day + 30 : 0);
        }
    }
    return file;
}

TEST(StatementTest, OnePersonsOpenLoansBothWaysOldestFirstWithPeoplesBalance) {
    WorkFolder folder;
    // Four spellings of one name, counting the one asked for, make one person, shown as the first
    // record has it. The returned loan appears only as a count, and the record with direction 2 in
    // no count at all.
    folder.write("datastr.kvt", loanImage("Иван", "1", "Дюн", "Книга", 1, 45010) +
                                    loanImage("иван", "2", "20,50 лв", "Пари", 1, 45005) +
                                    loanImage("ИВАН", "3", "5 лв", "Пари", 0, 45007) +
                                    loanImage("Иван", "4", "Върната", "Книга", 1, 45001, 45002) +
                                    loanImage("Мария", "5", "Матрицата", "Диск", 1, 45000) +
                                    loanImage("Иван", "6", "Посока 2", "Книга", 2, 45000));
    const auto found = statementOf(folder.data(), cp1251("иВАН"), DueDates());
    ASSERT_FALSE(found.failure);
    ASSERT_TRUE(found.found);
    const Statement& ivan = *found.found;
    EXPECT_EQ(summary(ivan),
              "Иван: 2/1/1 1550 | 20,50 лв [Пари] 45005.000000 lent #1 | Дюн [Книга] 45010.000000 lent #0"
              " | 5 лв [Пари] 45007.000000 borrowed #2");
    // Loan #1 is older, so index 1 is loan #0, and the phone must come from that loan's own
    // record.
    EXPECT_EQ(ivan.phone(ivan.lent[1]), QByteArrayView("1"));
    const Balances people = balances(folder.data()).found;
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people.counts(0).balance, ivan.counts.balance);
    EXPECT_FALSE(statementOf(folder.data(), cp1251("Никой"), DueDates()).found);
}

class EveryStatementTest : public testing::TestWithParam<size_t> {};

// Whatever the room for loans at once, every person with an open loan comes once, in the people list's order,
// with what their own statement holds.
TEST_P(EveryStatementTest, GivesEachPersonsStatementInThePeopleListsOrder) {
    WorkFolder folder;
    // The first person has only a returned loan, so no statement of theirs may be handed out. The
    // other seven have eight open loans each, as loan 4 of their nine is returned.
    folder.write("datastr.kvt", loanImage("Само върнато", "", "x", "Книга", 1, 45000, 45001) + interleaved(7, 9));
    std::vector<std::string> every;
    // Due days for some loans of their own, and 10 days after the loan day for the rest.
    DueDates dues;
    dues.setDefaultDays(10);
    const QByteArray loans = folder.read("datastr.kvt");
    // After record 0, loan n of person p is record 1 + 7n + p, so steps of 7 from 3 stay with
    // person 2. The remainder plus 1 keeps the day within 1 to 28, valid in January.
    for (RecordNumber number = 3; number * loanRecordSize < loans.size(); number += 7)
        dues.set(number, LoanRecordView(loans.constData() + number * loanRecordSize),
                 QDate(2030, 1, int(number % 28) + 1));
    everyStatement(folder.data(), dues, GetParam(),
                   [&](const Statement& statement) { every.push_back(summary(statement)); });
    std::vector<std::string> each;
    const Balances people = balances(folder.data()).found;
    for (size_t person = 0; person < people.size(); ++person) {
        const auto found = statementOf(folder.data(), people.name(person), dues);
        ASSERT_TRUE(found.found);
        if (found.found->hasOpenLoans())
            each.push_back(summary(*found.found));
        EXPECT_EQ(found.found->counts.balance, people.counts(person).balance);
    }
    // Keeps the comparison below from passing on two empty lists.
    EXPECT_EQ(each.size(), 7u);
    EXPECT_EQ(every, each);
}

// Room for 1 loan is less than one person's eight, 8 fits one person exactly, 20 fits two and part
// of a third, and 1000 exceeds all 56 open loans.
INSTANTIATE_TEST_SUITE_P(Rooms, EveryStatementTest, testing::Values(size_t(1), size_t(8), size_t(20), size_t(1000)));

// The file cut or added to between the readings of one statement --all: the pages would be of two files.
TEST(StatementTest, EveryStatementStopsWhenTheFileChangesBetweenItsReadings) {
    for (const bool cut : {false, true}) {
        WorkFolder folder;
        // Twelve open loans, three to a person: a room of 3 holds one person's, so the file must
        // be read again after the first statement.
        const QByteArray loans = interleaved(4, 3);
        folder.write("datastr.kvt", loans);
        int handed = 0;
        EXPECT_THROW(everyStatement(folder.data(), DueDates(), 3,
                                    [&](const Statement&) {
                                        // Only the first call rewrites the file. Half of it is six
                                        // whole records, so no broken record gives the cut away.
                                        if (handed++ == 0)
                                            folder.write("datastr.kvt",
                                                         cut ? loans.left(loans.size() / 2)
                                                             : loans + loanImage("Нов", "", "x", "Диск", 1));
                                    }),
                     LoanFileChanged)
            << (cut ? "cut" : "appended");
        EXPECT_EQ(handed, 1);
    }
}

TEST(StatementTest, MessageIsPlainWholeLinesWithControlCharactersEscaped) {
    WorkFolder folder;
    // The title holds a real line break and also a typed backslash with x1b. Doubling the typed
    // backslash in the message keeps it distinct from an escaped control character.
    folder.write("datastr.kvt", loanImage("Ана\x1b]0;x\x07", "", "ред\r\nдруг \\x1b", "Книга", 1, 45000) +
                                    loanImage("ана\x1b]0;x\x07", "", "10 лв", "Пари", 0, 45001));
    const QByteArray loans = folder.read("datastr.kvt");
    DueDates dues;
    dues.set(1, LoanRecordView(loans.constData() + loanRecordSize), QDate(2023, 3, 31));
    const auto found = statementOf(folder.data(), cp1251("Ана\x1b]0;x\x07"), dues);
    ASSERT_TRUE(found.found);
    // Day 45010 is 25.03.2023, so the loans are 10 and 9 days out, and the due day, still ahead,
    // is given without days overdue.
    const std::string message = statementMessage(*found.found, 45010).toStdString();
    EXPECT_EQ(message, std::string("Здравей, Ана\\x1b]0;x\\x07!\n\n"
                                   "При теб са още:\n"
                                   "- 15.03.2023 (10 дни): ред\\x0d\\x0aдруг \\\\x1b [Книга]\n\n"
                                   "При мен са още:\n"
                                   "- 16.03.2023 (9 дни, срок 31.03.2023): 10 лв [Пари]\n\n"
                                   "Пари: -10,00 (аз ти дължа 10,00).\n\n"
                                   "Към 25.03.2023. Благодаря!\n"));
}

} // namespace
