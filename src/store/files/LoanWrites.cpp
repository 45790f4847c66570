#include "store/files/LoanWrites.h"

#include "store/files/IoError.h"
#include "store/files/Journal.h"
#include "store/files/SystemFile.h"

void appendRecord(const DataFolder& folder, const TLoanRecord& record) {
    appendRecords(folder, QByteArrayView(record.data(), loanRecordSize));
}

void appendRecords(const DataFolder& folder, QByteArrayView records) {
    if (records.size() > loanRecordSize) {
        // Many records are one step for the user even when the process is killed halfway.
        JournalledWrite write(folder, (records.size() + loanRecordSize - 1) / loanRecordSize, records);
        try {
            write.appendLoans(records);
            write.flushLoans();
            write.commit();
        } catch (const EInOutError& failure) {
            throw write.failed(failure);
        }
        return;
    }
    SystemFile file = lockedLoanFile(folder, true);
    // A failure leaves no torn record behind, and no file where there was none.
    file.writeAndFlush(records.data(), records.size(), file.size() / loanRecordSize * loanRecordSize);
    // Closed on leaving: the records are on disk, whatever the close answers.
}

namespace {

// A return (or its undoing, date 0) that fails leaves the record as it was: the date written is taken back,
// so that the loan still shows as out and pressing again marks it, not a loan just like it.
void writeReturnDate(SystemFile& file, TLoanRecord& record, RecordNumber number, TDateTime returnDate) {
    const qint64 offset = number * loanRecordSize + recordLayout::returnDateOffset;
    const TLoanRecord before = record;
    record.setReturnDate(returnDate);
    file.countRewrite();
    try {
        file.writeAt(record.data() + recordLayout::returnDateOffset, sizeof(TDateTime), offset);
        file.flush();
    } catch (const EInOutError& failure) {
        try {
            file.writeAt(before.data() + recordLayout::returnDateOffset, sizeof(TDateTime), offset);
            file.flush();
        } catch (const EInOutError& alsoFailed) {
            throw failure.followedBy((returnDate == 0
                                          ? QStringLiteral("Връщането може да е отменено във файла: %1")
                                          : QStringLiteral("Датата на връщане може да е останала във файла: %1"))
                                         .arg(alsoFailed.text()));
        }
        throw;
    }
}

} // namespace

std::optional<RecordNumber> rewriteReturnDate(const DataFolder& folder, RecordNumber preferred, const RecordStep& fits,
                                              TDateTime returnDate) {
    SystemFile file = lockedLoanFile(folder, false);
    std::optional<TLoanRecord> chosen = readRecord(file, preferred);
    RecordNumber number = preferred;
    if (!chosen || !fits(chosen->view(), preferred)) {
        chosen.reset();
        scanOpenFile(file, [&](const LoanRecordView& record, RecordNumber candidate) {
            if (!fits(record, candidate))
                return true;
            chosen.emplace(record);
            number = candidate;
            return false;
        });
    }
    if (!chosen) {
        file.close();
        return std::nullopt;
    }
    writeReturnDate(file, *chosen, number, returnDate);
    // Closed on leaving: the date is on disk, whatever the close answers.
    return number;
}

Reopening reopenRecord(const DataFolder& folder, RecordNumber number, const RecordStep& shown) {
    SystemFile file = lockedLoanFile(folder, false);
    std::optional<TLoanRecord> record = readRecord(file, number);
    if (!record)
        return Reopening::NoSuchRecord;
    if (!record->view().isReturned())
        return Reopening::NotReturned;
    if (shown && !shown(record->view(), number))
        return Reopening::NotTheOneShown;
    // As a return: a failure writes the date back, so that the loan still shows as returned.
    writeReturnDate(file, *record, number, 0);
    return Reopening::Reopened;
}
