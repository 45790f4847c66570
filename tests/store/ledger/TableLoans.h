#pragma once

// Loans of every kind and direction for the tests of the loan table and of the loan file's changes: enough for
// every reading thread, the file of their records, and whether a table holds them as a reading of it would.
#include "store/ledger/LoanTable.h"

#include <QByteArray>

#include <string>
#include <vector>

inline constexpr double firstLoanDay = 45000.5;

struct Loan {
    std::string person, phone, title, kind;
    int lentByte;
    double loanDate, returnDate;
};

// Enough loans for every reading thread, their texts met again in an order of their own for each text.
std::vector<Loan> manyLoans(int count);

QByteArray fileOf(const std::vector<Loan>& loans);

// Whether `table` holds `loans` row by row, as a reading of their file would.
void expectHolds(const LoanTable& table, const std::vector<Loan>& loans);
