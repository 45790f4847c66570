#include "store/ledger/LoanTable.h"
#include "Fixtures.h"
#include "TableLoans.h"
#include "WorkFolder.h"

#include <gtest/gtest.h>

#include <QHash>

#include <string>
#include <vector>

namespace {

constexpr double day = firstLoanDay;

// Each loan's text numbered in the order the texts are first met.
std::vector<quint32> firstMetNumbers(const std::vector<Loan>& loans, std::string Loan::*text) {
    QHash<QByteArray, quint32> numbers;
    std::vector<quint32> numbered;
    for (const Loan& loan : loans) {
        const QByteArray bytes = cp1251((loan.*text).c_str());
        numbered.push_back(numbers.contains(bytes) ? numbers[bytes] : numbers[bytes] = quint32(numbers.size()));
    }
    return numbered;
}

} // namespace

// The texts are numbered on several threads at once, each text in file order.
TEST(LoanTableTest, EveryRowHoldsItsLoanWithTextsNumberedInTheOrderFirstMet) {
    WorkFolder folder;
    const std::vector<Loan> loans = manyLoans(200000);
    folder.write(loanFileName, fileOf(loans));
    const Partial<LoanTable> read = LoanTable::read(folder.data());
    ASSERT_FALSE(read.failure);
    const LoanTable& table = read.found;
    ASSERT_EQ(table.size(), RecordNumber(loans.size()));
    const struct {
        LoanTable::Text text;
        std::string Loan::*field;
    } texts[] = {{LoanTable::Text::Person, &Loan::person},
                 {LoanTable::Text::Phone, &Loan::phone},
                 {LoanTable::Text::Title, &Loan::title},
                 {LoanTable::Text::Kind, &Loan::kind}};
    for (const auto& [text, field] : texts) {
        const std::vector<quint32> numbers = firstMetNumbers(loans, field);
        for (RecordNumber record = 0; record < table.size(); ++record) {
            ASSERT_EQ(table.textNumber(record, text), numbers[size_t(record)]) << record;
            ASSERT_EQ(table.text(record, text), cp1251((loans[size_t(record)].*field).c_str())) << record;
        }
    }
    for (RecordNumber record = 0; record < table.size(); ++record) {
        const Loan& loan = loans[size_t(record)];
        ASSERT_EQ(table.lentByte(record), loan.lentByte) << record;
        ASSERT_EQ(table.row(record).loanDate, loan.loanDate) << record;
        ASSERT_TRUE(sameStoredDate(table.returnDate(record), loan.returnDate)) << record;
        ASSERT_EQ(table.isOpen(record), loan.returnDate == 0 && loan.lentByte <= 1) << record;
    }
}

TEST(LoanTableTest, AFileCutWithinARecordKeepsTheWholeRecordsWithTheFailure) {
    WorkFolder folder;
    const std::vector<Loan> loans = manyLoans(3);
    folder.write(loanFileName, fileOf(loans) + QByteArray(100, 'x'));
    const Partial<LoanTable> read = LoanTable::read(folder.data());
    ASSERT_TRUE(read.failure);
    ASSERT_EQ(read.found.size(), 3);
    EXPECT_EQ(read.found.text(2, LoanTable::Text::Title), cp1251(loans[2].title.c_str()));
}

// The records a file grows by, added to the table read before, and return dates set, given and taken back
// across the rows' groups of 64: the table then holds what a reading of the file as it is now holds.
TEST(LoanTableTest, RecordsAddedAndReturnDatesChangedAreHeldAsAReadingOfTheFileHoldsThem) {
    WorkFolder folder;
    std::vector<Loan> loans = manyLoans(1000);
    folder.write(loanFileName, fileOf(std::vector<Loan>(loans.begin(), loans.begin() + 130)));
    Partial<LoanTable> read = LoanTable::read(folder.data());
    ASSERT_FALSE(read.failure);
    LoanTable& table = read.found;
    // One at a time, then blocks of many, texts new and met before, kinds new ("Кола") and known.
    loans[500].kind = "Кола";
    for (size_t first = 130; first < loans.size(); first += first < 200 ? 1 : 97) {
        const size_t end = std::min(loans.size(), first + (first < 200 ? 1 : 97));
        const QByteArray added =
            fileOf(std::vector<Loan>(loans.begin() + qsizetype(first), loans.begin() + qsizetype(end)));
        table.append({added.constData(), qsizetype(end - first), RecordNumber(first)});
    }
    expectHolds(table, loans);
    const struct {
        size_t record;
        double returnDate;
    } changes[] = {{0, 0},         {1, day + 9}, {4, day + 7}, {63, day + 1}, {64, day + 2}, {128, 0},
                   {999, day + 3}, {998, -0.0},  {700, 0},     {1, 0},        {4, day + 8}};
    for (const auto& change : changes) {
        const bool differs = !sameStoredDate(loans[change.record].returnDate, change.returnDate);
        loans[change.record].returnDate = change.returnDate;
        EXPECT_EQ(table.setReturnDate(RecordNumber(change.record), change.returnDate), differs) << change.record;
    }
    expectHolds(table, loans);
    folder.write(loanFileName, fileOf(loans));
    expectHolds(LoanTable::read(folder.data()).found, loans);
}
