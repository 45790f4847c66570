/*
 * Derives loans from their index alone, packs them into consecutive record images, and compares a
 * table with them row by row. Vector order is record order in the file and row order in the table,
 * so one index serves all three.
 */
#include "TableLoans.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

std::vector<Loan> manyLoans(int count) {
    static const char* const kinds[] = {"Книга", "Диск", "Пари"};
    std::vector<Loan> loans;
    // The byte 5 is chosen first, at multiples of 97. Loan 4 gets person 1676, title 124, byte 1,
    // loan date 45004.5 and return date 45500.5. The products are int, so i * 7919 limits i to
    // 271181.
    for (int i = 0; i < count; ++i)
        loans.push_back({"Човек " + std::to_string(i * 7919 % 5000), "08" + std::to_string(i % 3000),
                         "Заглавие " + std::to_string(i * 31 % 20000), kinds[i % 3],
                         i % 97 == 0  ? 5
                         : i % 3 == 2 ? 0
                                      : 1,
                         firstLoanDay + i % 400, i % 4 == 0 ? firstLoanDay + 500 : 0});
    return loans;
}

QByteArray fileOf(const std::vector<Loan>& loans) {
    QByteArray file;
    for (const Loan& loan : loans)
        file += loanImage(loan.person.c_str(), loan.phone.c_str(), loan.title.c_str(), loan.kind.c_str(), loan.lentByte,
                          loan.loanDate, loan.returnDate);
    return file;
}

// A failed ASSERT leaves only this function; the calling test runs on.
void expectHolds(const LoanTable& table, const std::vector<Loan>& loans) {
    ASSERT_EQ(table.size(), RecordNumber(loans.size()));
    for (RecordNumber record = 0; record < table.size(); ++record) {
        const Loan& loan = loans[size_t(record)];
        const LoanTable::Loan held = table.loanAt(record);
        ASSERT_EQ(held.texts[size_t(LoanTable::Text::Person)], cp1251(loan.person.c_str())) << record;
        ASSERT_EQ(held.texts[size_t(LoanTable::Text::Phone)], cp1251(loan.phone.c_str())) << record;
        ASSERT_EQ(held.texts[size_t(LoanTable::Text::Title)], cp1251(loan.title.c_str())) << record;
        ASSERT_EQ(held.texts[size_t(LoanTable::Text::Kind)], cp1251(loan.kind.c_str())) << record;
        ASSERT_EQ(held.lentByte, loan.lentByte) << record;
        ASSERT_EQ(held.loanDate, loan.loanDate) << record;
        ASSERT_TRUE(sameStoredDate(table.returnDate(record), loan.returnDate)) << record;
        // Loan 97 has no return date, yet its byte 5 keeps it from being open.
        ASSERT_EQ(table.isOpen(record), loan.returnDate == 0 && loan.lentByte <= 1) << record;
        // The temporary one-record file outlives the call, so the view's pointer stays valid.
        ASSERT_TRUE(held.isHeldBy(LoanRecordView(fileOf({loan}).constData()))) << record;
    }
}
