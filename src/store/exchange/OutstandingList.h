#pragma once

// The loans still out written for people, a line each, oldest first, as the companion command's
// `outstanding` lists them: "07.03.2024  12 дни  дадено на Иван (0888 123): Матрицата [Диск]  #12  срок
// 15.01.2027, просрочен с 3 дни". Loans the file already holds oldest first are written as they are read;
// the others are kept, a line each, until their order is known.

#include "store/files/LoanFile.h"
#include "store/ledger/LoanFilter.h"
#include "store/text/DateTime.h"

#include <cstdio>

// Writes the loans `filter` lets through of those still out to `out`, their due days by `filter.dueDates`
// (given). What was read before a failure of the loan file is written, then EInOutError is raised; a failed
// write raises it too; a file another program changes between the two readings so that its loans no
// longer come oldest first raises LoanFileChanged where the writing stopped.
void writeOutstandingList(const DataFolder& folder, const LoanFilter& filter, TDateTime today, std::FILE* out);
