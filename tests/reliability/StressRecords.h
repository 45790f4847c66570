#pragma once

#include "store/files/LoanFile.h"

#include <QByteArray>

// Records whose every byte follows from (writer, sequence), so a reader can tell a whole, intact record
// from a torn or altered one.
namespace stress {

inline constexpr double markedReturnDate = 46000.5;

inline QByteArray tag(int writer, int sequence) {
    return "w" + QByteArray::number(writer) + "-s" + QByteArray::number(sequence);
}

inline TLoanRecord record(int writer, int sequence) {
    TLoanRecord loan;
    loan.setPersonName("writer-" + QByteArray::number(writer));
    loan.setPhone(tag(writer, sequence));
    loan.setTitle(tag(writer, sequence) + '|' + QByteArray(sequence % 200, char('a' + sequence % 26)));
    loan.setKind("k" + QByteArray::number(sequence % 7));
    loan.setLent(sequence % 2 == 0);
    loan.setLoanDate(writer * 1e6 + sequence);
    return loan;
}

struct Identity {
    int writer = -1;
    int sequence = -1;
    bool returned = false;
};

// The writer and sequence of a record that is exactly as written (or marked returned), else nothing.
inline std::optional<Identity> identify(const LoanRecordView& view) {
    const QByteArray phone = view.phone().toByteArray();
    const qsizetype dash = phone.indexOf("-s");
    if (!phone.startsWith('w') || dash < 0)
        return std::nullopt;
    Identity identity{phone.mid(1, dash - 1).toInt(), phone.mid(dash + 2).toInt(), view.isReturned()};
    TLoanRecord expected = record(identity.writer, identity.sequence);
    if (identity.returned)
        expected.setReturnDate(markedReturnDate);
    if (QByteArrayView(expected.data(), loanRecordSize) != QByteArrayView(view.image(), loanRecordSize))
        return std::nullopt;
    return identity;
}

} // namespace stress
