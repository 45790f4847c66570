#pragma once

// Following the loan file as other programs change it, reading only what changed: the file grows only by
// whole records at its end (a save, an import) and changes in place only in a return date (a return, its
// undoing, a merge's). Each look reads the records added since the last one, or, when the size stayed and the
// file was written, every return date; and both when the file grew and was also written in place meanwhile
// (a merge does both in one write, and a return and a save may both come between two looks), as the count of
// writes in place that the store's writers keep with the file tells (SystemFile::rewrites; where the file
// system keeps none, every look at a grown file reads the return dates too). A file replaced, cut short or
// first met is read whole, and so is one written over in place with other loans (a copy put back with cp): a
// hash of each 64 records' bytes but their return dates tells.

#include "store/ledger/LoanTable.h"

#include <QByteArray>

#include <optional>
#include <vector>

struct LoanFileChange {
    enum class Kind {
        None,    // as last read
        Whole,   // read whole: `table`
        Added,   // whole records added at the end: `added`, the first numbered `firstAdded`
        Returns, // the size stayed: every record's return date as stored now, in `returnDates`
        Grown,   // both: the return dates of the records before `firstAdded`, then the records added
    };
    Kind kind = Kind::None;
    Partial<LoanTable> table;
    QByteArray added;
    RecordNumber firstAdded = 0;
    std::vector<TDateTime> returnDates;
    std::optional<EInOutError> failure; // of an added part or of the return dates, with nothing of them kept

    RecordBlock addedBlock() const { return {added.constData(), added.size() / loanRecordSize, firstAdded}; }
};

class LoanFileFollower {
public:
    explicit LoanFileFollower(const DataFolder& folder) : m_folder(folder) {}
    // What changed since the last look; the first look reads the file whole.
    LoanFileChange look();
    // Learns the hashes of the records read whole, where the look that read them left them to learn once
    // the table is handed on; the next look learns them first otherwise.
    void learnHashes();

private:
    LoanFileChange readWhole(std::optional<FileStamp> stamp, std::optional<QByteArray> rewrites);
    // The hashes of the records' bytes but their return dates, 64 records to each, of `records` records
    // `first` on, into `hashes`.
    static void hashRecords(const char* records, qsizetype count, RecordNumber first, std::vector<quint64>& hashes);

    DataFolder m_folder;
    bool m_looked = false;
    std::optional<FileStamp> m_stamp;     // of the file as last read; nothing for no file
    std::optional<QByteArray> m_rewrites; // the count of writes in place then; nothing where none is kept
    RecordNumber m_records = 0;           // the whole records read
    std::vector<quint64> m_hashes;        // of those records, as hashRecords makes them
    bool m_hashesLearnt = true;
};
