#include "store/LoanTable.h"
#include "Fixtures.h"
#include "WorkFolder.h"

#include <gtest/gtest.h>

#include <QHash>

#include <string>
#include <vector>

namespace {

constexpr double day = 45000.5;

struct Loan {
    std::string person, phone, title, kind;
    int lentByte;
    double loanDate, returnDate;
};

// Enough loans for every reading thread, their texts met again in an order of their own for each text.
std::vector<Loan> manyLoans(int count) {
    static const char* const kinds[] = {"Книга", "Диск", "Пари"};
    std::vector<Loan> loans;
    for (int i = 0; i < count; ++i)
        loans.push_back({"Човек " + std::to_string(i * 7919 % 5000), "08" + std::to_string(i % 3000),
                         "Заглавие " + std::to_string(i * 31 % 20000), kinds[i % 3],
                         i % 97 == 0  ? 5
                         : i % 3 == 2 ? 0
                                      : 1,
                         day + i % 400, i % 4 == 0 ? day + 500 : 0});
    return loans;
}

QByteArray fileOf(const std::vector<Loan>& loans) {
    QByteArray file;
    for (const Loan& loan : loans)
        file += loanImage(loan.person.c_str(), loan.phone.c_str(), loan.title.c_str(), loan.kind.c_str(), loan.lentByte,
                          loan.loanDate, loan.returnDate);
    return file;
}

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
        ASSERT_EQ(table.row(record).returnDate, loan.returnDate) << record;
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
