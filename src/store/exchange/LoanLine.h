#pragma once

// A loan described for people in one line, as the companion command, the import's preview and the
// overview's boxes show it: "#12 07.03.2024 дадено на Иван (0888 123 456): Матрицата [Диск], върнат 10.03.2024".

#include "store/exchange/Output.h"
#include "store/files/LoanRecord.h"

#include <QString>

#include <optional>

// Which parts of the line are written, and how its texts are.
struct LoanLine {
    std::optional<RecordNumber> record = std::nullopt; // "#12 " first
    bool day = true;                                   // the loan's day, "07.03.2024 "
    bool phone = false;                                // " (0888 123 456)" after the person, when the loan has one
    enum class Returned {
        Never,
        WhenReturned, // ", върнат 10.03.2024" for a returned loan
        Always        // the same for any loan, "—" for one not returned
    };
    Returned returned = Returned::Never;
    // For a terminal, control bytes escaped (Output::shown); for a window's plain text, as they are.
    enum class Texts { Shown, Plain };
    Texts texts = Texts::Shown;
};

// "дадено на" for a loan lent, "взето от" for one borrowed (or of a direction byte of neither), then the
// person, the title and the kind, with the parts `parts` asks for.
void describeLoan(Output& line, const LoanRecordView& loan, const LoanLine& parts);
// The same as text.
QString loanDescription(const LoanRecordView& loan, const LoanLine& parts);
