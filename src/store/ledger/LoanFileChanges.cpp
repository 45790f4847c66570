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

LoanFileChange LoanFileFollower::readWhole(std::optional<FileStamp> stamp, std::optional<QByteArray> rewrites) {
    LoanFileChange change;
    change.kind = LoanFileChange::Kind::Whole;
    change.table = LoanTable::read(m_folder);
    m_looked = true;
    m_stamp = stamp;
    m_rewrites = std::move(rewrites);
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
        if (std::optional<SystemFile> file = openLockedForReading(m_folder, OpenMode::Tolerant)) {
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
    std::optional<SystemFile> file = openLockedForReading(m_folder, OpenMode::Tolerant);
    if (!file)
        return m_looked && !m_stamp ? LoanFileChange() : readWhole(std::nullopt, QByteArray());
    const FileStamp stamp = file->stamp();
    // Taken with the stamp, before any reading: a write in place after it is seen by the next look.
    std::optional<QByteArray> rewrites = file->rewrites();
    const RecordNumber whole = RecordNumber(stamp.size / loanRecordSize);
    if (!m_looked || !m_stamp || m_stamp->device != stamp.device || m_stamp->inode != stamp.inode ||
        whole < m_records) {
        file->close();
        return readWhole(stamp, std::move(rewrites));
    }
    LoanFileChange change;
    if (stamp == *m_stamp)
        return change;
    // Written in place since the last look, or the system cannot tell: every return date is read.
    const bool inPlace = whole == m_records || !rewrites || rewrites != m_rewrites;
    try {
        if (inPlace) {
            change.kind = whole == m_records ? LoanFileChange::Kind::Returns : LoanFileChange::Kind::Grown;
            change.returnDates.reserve(size_t(m_records));
            std::vector<quint64> hashes;
            hashes.reserve(m_hashes.size());
            scanRecordsInRuns(*file, 0, m_records, [&](const char* records, qsizetype count, RecordNumber first) {
                for (qsizetype i = 0; i < count; ++i)
                    change.returnDates.push_back(LoanRecordView(records + i * loanRecordSize).returnDate());
                hashRecords(records, count, first, hashes);
                return true;
            });
            hashes.resize(m_hashes.size());
            // Written over with other loans, or cut short meanwhile (under the lock only by a writer that
            // broke it).
            if (hashes != m_hashes || RecordNumber(change.returnDates.size()) < m_records) {
                file->close();
                return readWhole(stamp, std::move(rewrites));
            }
        }
        if (whole > m_records) {
            if (!inPlace)
                change.kind = LoanFileChange::Kind::Added;
            change.firstAdded = m_records;
            change.added.reserve(qsizetype(whole - m_records) * loanRecordSize);
            scanRecordsInRuns(*file, m_records, whole, [&](const char* records, qsizetype count, RecordNumber first) {
                change.added.append(records, count * loanRecordSize);
                hashRecords(records, count, first, m_hashes);
                return true;
            });
        }
    } catch (const EInOutError& failure) {
        // Nothing of it is taken: the next look reads the same part again. The hashes of a part added
        // before the failure are taken back by reading the file whole.
        change = LoanFileChange();
        change.failure = failure;
        if (whole > m_records)
            m_hashesLearnt = false;
        return change;
    }
    // Cut short meanwhile: what was read of the records added is all there is.
    m_records += change.addedBlock().count;
    m_stamp = stamp;
    m_rewrites = std::move(rewrites);
    return change;
}
