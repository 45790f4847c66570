#include "store/LoanWrites.h"

#include "store/IoError.h"
#include "store/SystemFile.h"

void appendRecord(const DataFolder& folder, const TLoanRecord& record) {
    appendRecords(folder, QByteArrayView(record.data(), loanRecordSize));
}

void appendRecords(const DataFolder& folder, QByteArrayView records) {
    SystemFile file = SystemFile::openOrCreateLocked(folder.loanFile(), SystemFile::Access::ReadWrite);
    // A failure leaves no torn record behind, and no file where there was none.
    file.writeAndFlush(records.data(), records.size(), file.size() / loanRecordSize * loanRecordSize);
    // Closed on leaving: the records are on disk, whatever the close answers.
}

namespace {

// A return that fails leaves the record as it was: the date written is taken back, so that the loan still
// shows as out and pressing again marks it, not a loan just like it.
void writeReturnDate(SystemFile& file, TLoanRecord& record, RecordNumber number, TDateTime returnDate) {
    const qint64 offset = number * loanRecordSize + recordLayout::returnDateOffset;
    const TLoanRecord before = record;
    record.setReturnDate(returnDate);
    try {
        file.writeAt(record.data() + recordLayout::returnDateOffset, sizeof(TDateTime), offset);
        file.flush();
    } catch (const EInOutError& failure) {
        try {
            file.writeAt(before.data() + recordLayout::returnDateOffset, sizeof(TDateTime), offset);
            file.flush();
        } catch (const EInOutError& alsoFailed) {
            throw failure.followedBy(
                QStringLiteral("Датата на връщане може да е останала във файла: %1").arg(alsoFailed.text()));
        }
        throw;
    }
}

} // namespace

std::optional<RecordNumber> rewriteReturnDate(const DataFolder& folder, RecordNumber preferred, const RecordStep& fits,
                                              TDateTime returnDate) {
    SystemFile file = SystemFile::open(folder.loanFile());
    file.lockExclusive();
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
    SystemFile file = SystemFile::open(folder.loanFile());
    file.lockExclusive();
    const std::optional<TLoanRecord> record = readRecord(file, number);
    if (!record)
        return Reopening::NoSuchRecord;
    if (!record->view().isReturned())
        return Reopening::NotReturned;
    if (shown && !shown(record->view(), number))
        return Reopening::NotTheOneShown;
    const char noDate[sizeof(TDateTime)] = {};
    file.writeAt(noDate, sizeof noDate, number * loanRecordSize + recordLayout::returnDateOffset);
    file.flush();
    return Reopening::Reopened;
}

bool appendAndStampReturns(const DataFolder& folder, const FileStamp& expected, QByteArrayView records,
                           const std::vector<ReturnDateWrite>& returns) {
    const bool none = expected.size < 0;
    std::optional<SystemFile> opened;
    if (none) {
        opened.emplace(SystemFile::openOrCreateLocked(folder.loanFile(), SystemFile::Access::ReadWrite));
        if (!opened->wasCreated())
            return false; // another program made the file meanwhile
    } else {
        opened.emplace(SystemFile::open(folder.loanFile()));
        opened->lockExclusive();
        if (opened->stamp() != expected)
            return false;
    }
    SystemFile& file = *opened;
    const qint64 end = none ? 0 : expected.size / loanRecordSize * loanRecordSize;
    if (!records.isEmpty())
        file.writeAndFlush(records.data(), records.size(), end); // cut back on a failure
    if (returns.empty())
        return true;
    try {
        for (const ReturnDateWrite& stamp : returns) {
            TLoanRecord date;
            date.setReturnDate(stamp.returnDate);
            file.writeAt(date.data() + recordLayout::returnDateOffset, sizeof(TDateTime),
                         stamp.number * loanRecordSize + recordLayout::returnDateOffset);
        }
        file.flush();
    } catch (const EInOutError& failure) {
        // The dates go back as they were, and the loans appended with them.
        try {
            for (const ReturnDateWrite& stamp : returns) {
                TLoanRecord date;
                date.setReturnDate(stamp.before);
                file.writeAt(date.data() + recordLayout::returnDateOffset, sizeof(TDateTime),
                             stamp.number * loanRecordSize + recordLayout::returnDateOffset);
            }
            if (!records.isEmpty())
                file.truncate(expected.size);
            file.flush();
        } catch (const EInOutError& alsoFailed) {
            throw failure.followedBy(
                QStringLiteral("Файлът със заемите може да е останал отчасти слят: %1").arg(alsoFailed.text()));
        }
        throw;
    }
    // Closed on leaving: the records and the dates are on disk, whatever the close answers.
    return true;
}
