/*
 * Writes a loan into an Output piece by piece, in a fixed order. loanDescription() gathers the
 * same line in an Output of its own and turns its UTF-8 into a QString, so both forms come from
 * describeLoan().
 */
#include "store/exchange/LoanLine.h"

void describeLoan(Output& line, const LoanRecordView& loan, const LoanLine& parts) {
    // The loan's own texts go through here, so that one setting decides for all of them; the fixed
    // words are written straight.
    const auto text = [&](QByteArrayView win1251) -> Output& {
        return parts.texts == LoanLine::Texts::Shown ? line.shown(win1251) : line.plain(win1251);
    };
    if (parts.record)
        line.utf8("#").number(*parts.record).utf8(" ");
    if (parts.day)
        line.day(loan.loanDate()).utf8(" ");
    line.utf8(loan.isLent(true) ? "дадено на " : "взето от ");
    text(loan.personName());
    if (parts.phone && !loan.phone().isEmpty()) {
        line.utf8(" (");
        text(loan.phone()).utf8(")");
    }
    line.utf8(": ");
    text(loan.title()).utf8(" [");
    text(loan.kind()).utf8("]");
    if (parts.returned == LoanLine::Returned::Always ||
        (parts.returned == LoanLine::Returned::WhenReturned && loan.isReturned()))
        line.utf8(", върнат ").day(loan.returnDate());
}

QString loanDescription(const LoanRecordView& loan, const LoanLine& parts) {
    Output line(nullptr, Output::Writing::WhenAsked);
    describeLoan(line, loan, parts);
    return QString::fromUtf8(line.written().data(), line.written().size());
}
