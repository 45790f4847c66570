#include "store/ledger/LoanFileChanges.h"

#include "store/files/SystemFile.h"
#include "store/text/TextNumbers.h"

void LoanFileFollower::hashRecords(const char* records, qsizetype count, RecordNumber first,
                                   std::vector<quint64>& hashes) {
    constexpr qsizetype hashed = recordLayout::returnDateOffset; // the return date is last
    static_assert(recordLayout::returnDateOffset + sizeof(TDateTime) == loanRecordSize);
    hashes.resize(size_t((first + count + 63) / 64));
    for (qsizetype i = 0; i < count; ++i) {
        const RecordNumber number = first + i;
        const size_t hash = TextNumbers::hashOf(QByteArrayView(records + i * loanRecordSize, hashed));
        hashes[size_t(number / 64)] ^= hash * (2 * quint64(number) + 1); // where it lies counts too
    }
}

LoanFileChange LoanFileFollower::readWhole(std::optional<FileStamp> stamp) {
    LoanFileChange change;
    change.kind = LoanFileChange::Kind::Whole;
    change.table = LoanTable::read(m_folder);
    m_looked = true;
    m_stamp = stamp;
    // Records added after the stamp was taken are in the table already: the next look finds the size it
    // read, and reads the return dates once, as for a file written in place.
    m_records = change.table.found.size();
    m_hashesLearnt = false;
    return change;
}

void LoanFileFollower::learnHashes() {
    if (m_hashesLearnt)
        return;
    m_hashesLearnt = true;
    // The records' hashes, of the records read whole read once more (from the system's cache).
    m_hashes.clear();
    try {
        if (std::optional<SystemFile> file = openForReading(m_folder, OpenMode::Tolerant)) {
            file->lockShared();
            scanRecordsInRuns(*file, 0, m_records, [&](const char* records, qsizetype count, RecordNumber first) {
                hashRecords(records, count, first, m_hashes);
                return true;
            });
        }
    } catch (const EInOutError&) { // the next look that reads the return dates reads the file whole
    }
    m_hashes.resize(size_t((m_records + 63) / 64));
}

LoanFileChange LoanFileFollower::look() {
    learnHashes();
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
            scanRecordsInRuns(*file, m_records, whole, [&](const char* records, qsizetype count, RecordNumber first) {
                change.added.append(records, count * loanRecordSize);
                hashRecords(records, count, first, m_hashes);
                return true;
            });
        } else {
            change.kind = LoanFileChange::Kind::Returns;
            change.returnDates.reserve(size_t(whole));
            std::vector<quint64> hashes;
            hashes.reserve(m_hashes.size());
            scanRecordsInRuns(*file, 0, whole, [&](const char* records, qsizetype count, RecordNumber first) {
                for (qsizetype i = 0; i < count; ++i)
                    change.returnDates.push_back(LoanRecordView(records + i * loanRecordSize).returnDate());
                hashRecords(records, count, first, hashes);
                return true;
            });
            hashes.resize(m_hashes.size());
            if (hashes != m_hashes) { // written over with other loans
                file->close();
                return readWhole(stamp);
            }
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
