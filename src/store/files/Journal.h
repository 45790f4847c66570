#pragma once

// The rollback journal that makes a write of many loans (an import, a merge) one step for the user: before the
// first byte of it, the loan file's identity and size, the bytes the append writes over, the size the append is
// to reach and its first record go into "datastr.kvt-journal" beside it, on disk; before return dates are
// stamped into records (a merge), their dates before follow; before the catalogue is written, its size and its
// last bytes follow; before the due dates are put in place anew (a merge), what they held follows. Once
// everything is on disk the journal is removed. A journal found by a later writer, under
// the loan file's lock that the write held from its first byte to the journal's removal, is one whose writer
// died: the files are put back as the journal says, and the journal removed. Each part of the journal carries
// its own check, so a journal torn while it was written (its write then had not begun) is only removed. A
// journal is applied only to the file in a state its write can have left; until then, readers read the file as
// the journal says it was.

#include "store/files/DataFolder.h"
#include "store/files/LoanRecord.h"

#include "store/files/IoError.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>
#include <vector>

class SystemFile;
struct FileStamp;

// A return date written into record `number` as a return writes it, over the date `before` it held.
struct ReturnDateWrite {
    RecordNumber number;
    TDateTime returnDate;
    TDateTime before;
};

// Whether the folder holds a journal, whether its writer had reached the catalogue, and whether it is for
// the loan file as it is now (its very file, in a state the write can have left). The open is checked: a
// journal that exists but cannot be read raises EInOutError.
struct JournalFound {
    bool catalogue = false;
    bool fits = false;
};
std::optional<JournalFound> findJournal(const DataFolder& folder);

// Puts the files back as an unfinished write's journal says, and removes the journal; nothing when there is
// none. A journal for another file, or for an earlier state of this one (later writes past the end it names,
// or other bytes where its write's first ones go), is never applied: it is left, and false returned. The
// loan file's lock and then the catalogue's are taken here. Raises EInOutError, the journal kept for the
// next try.
bool putBackUnfinishedWrite(const DataFolder& folder);

// For a reader of the loan file open as `loans`: the size the file had before an unfinished write whose
// journal is for it, so that the write is never read as done; nothing when there is none.
std::optional<qint64> sizeBeforeUnfinishedWrite(const DataFolder& folder, SystemFile& loans);

// The loan file opened and locked for a write, an unfinished write put back first: every writer of the loan
// file opens it so. `create`: made when there is none (an append), else it must exist.
SystemFile lockedLoanFile(const DataFolder& folder, bool create);

// One journalled write: loans appended in pieces at the end of the loan file, then titles to the catalogue.
// Every method raises EInOutError; after a failure, `rollBack` puts the files back.
class JournalledWrite {
public:
    // Opens the loan file under its lock (putting back an unfinished write) and writes the journal's first
    // part, on disk before this returns: it names the size the append of `loans` records is to reach and
    // `firstLoan`, the first of them (nothing when not known), and the append keeps to both.
    JournalledWrite(const DataFolder& folder, qint64 loans, QByteArrayView firstLoan);
    ~JournalledWrite();
    JournalledWrite(const JournalledWrite&) = delete;
    JournalledWrite& operator=(const JournalledWrite&) = delete;

    // Writes whole records after those written before (the first over a partial tail), not yet flushed.
    // Records past those named, or a first record other than the one named, are refused (InputChanged).
    void appendLoans(QByteArrayView records);
    qint64 loansWritten() const { return m_written / loanRecordSize; }
    // Before the first of them, the dates the records hold go into the journal, on disk; then each return date
    // is written, not yet flushed (`flushLoans` puts them on disk with the loans).
    void writeReturnDates(const std::vector<ReturnDateWrite>& returns);
    // The number of the first record appended.
    RecordNumber firstRecord() const { return m_start / loanRecordSize; }
    // Puts the loans (and the return dates) on disk.
    void flushLoans();
    // The loan file as the write found it under its lock, before its first byte; and whether the write made it.
    FileStamp loanFileStamp() const;
    bool madeTheLoanFile() const;
    // Before the catalogue's first byte: its state goes into the journal. `catalogue` is open under its
    // exclusive lock (just made when `created`); the append may change its last `tailBytes` bytes.
    void beforeCatalogue(SystemFile& catalogue, bool created, qint64 tailBytes);
    // Before the due dates' file is put in place anew as `after` (under its lock): what it holds (or that there
    // is none) goes into the journal, with a check of `after`, so that a put back restores it while it holds
    // what this write put there, and never over a later writer's. A file too large for the journal is left
    // out of it: its change is then a step of its own.
    void beforeDueDates(QByteArrayView after);
    // The write is whole: the journal is removed.
    void commit();
    // Puts the files back as they were before the write and removes the journal. Raises EInOutError when
    // that fails: the journal then stays for the next writer.
    void rollBack();
    // What to raise for `failure` of the write: the files put back, it as it is; else it followed by what
    // the loan file now holds, and that the next writer puts it back.
    EInOutError failed(const EInOutError& failure);
    // Whether committed or rolled back.
    bool isFinished() const { return m_finished; }

private:
    const DataFolder& m_folder;
    std::unique_ptr<SystemFile> m_loans;
    std::unique_ptr<SystemFile> m_journal;
    qint64 m_start = 0;     // where the first record goes
    qint64 m_written = 0;   // bytes written from there
    qint64 m_attempted = 0; // bytes that may have been written, a failed write's among them
    qint64 m_planned = 0;   // bytes the write is to append
    QByteArray m_head;      // the first record it appends
    QByteArray m_image;     // the journal's bytes so far
    bool m_finished = false;
};
