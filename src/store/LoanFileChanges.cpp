#include "store/LoanFileChanges.h"

#include "store/SystemFile.h"

LoanFileChange LoanFileFollower::readWhole(std::optional<FileStamp> stamp) {
    LoanFileChange change;
    change.kind = LoanFileChange::Kind::Whole;
    change.table = LoanTable::read(m_folder);
    m_looked = true;
    m_stamp = stamp;
    // Records added after the stamp was taken are in the table already: the next look finds the size it
    // read, and reads the return dates once, as for a file written in place.
    m_records = change.table.found.size();
    return change;
}

LoanFileChange LoanFileFollower::look() {
    std::optional<SystemFile> file = openForReading(m_folder, OpenMode::Tolerant);
    if (!file)
        return m_looked && !m_stamp ? LoanFileChange() : readWhole(std::nullopt);
    file->lockShared();
    const FileStamp stamp = file->stamp();
    const RecordNumber whole = RecordNumber(stamp.size / loanRecordSize);
    if (!m_looked || !m_stamp || m_stamp->device != stamp.device || m_stamp->inode != stamp.inode ||
        whole < m_records) {
        file->close();
        return readWhole(stamp);
    }
    LoanFileChange change;
    if (stamp == *m_stamp)
        return change;
    try {
        if (whole > m_records) {
            change.kind = LoanFileChange::Kind::Added;
            change.firstAdded = m_records;
            change.added.reserve(qsizetype(whole - m_records) * loanRecordSize);
            scanRecordsInRuns(*file, m_records, whole, [&](const char* records, qsizetype count, RecordNumber) {
                change.added.append(records, count * loanRecordSize);
                return true;
            });
        } else {
            change.kind = LoanFileChange::Kind::Returns;
            change.returnDates.reserve(size_t(whole));
            scanRecordsInRuns(*file, 0, whole, [&](const char* records, qsizetype count, RecordNumber) {
                for (qsizetype i = 0; i < count; ++i)
                    change.returnDates.push_back(LoanRecordView(records + i * loanRecordSize).returnDate());
                return true;
            });
        }
    } catch (const EInOutError& failure) {
        // Nothing of it is taken: the next look reads the same part again.
        change = LoanFileChange();
        change.failure = failure;
        return change;
    }
    // Cut short meanwhile (under the lock only by a writer that broke it): what was read is all there is.
    if (change.kind == LoanFileChange::Kind::Added) {
        m_records += change.addedBlock().count;
    } else if (RecordNumber(change.returnDates.size()) < whole) {
        file->close();
        return readWhole(stamp);
    }
    m_stamp = stamp;
    return change;
}
