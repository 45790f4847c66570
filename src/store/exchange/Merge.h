#pragma once

// Another copy's loans, returns and catalogue brought into this one: a copy kept on another computer, or the
// conflict copy of the loan file a sync program leaves beside it. A loan is the same loan in both copies when
// every field but its return date is equal as the program reads it (texts by their length); loans are
// counted with repetition. The other copy's loans this one lacks are appended in its order, a return marked
// only there is stamped here, and a return marked here but not there (or there on another day) stays as it
// is and is listed. The other copy is only read.

#include "store/exchange/Output.h"
#include "store/files/Catalogue.h"
#include "store/files/DataFolder.h"
#include "store/files/LoanRecord.h"
#include "store/files/SystemFile.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// Where the other copy's files are: its loan file, of any name, and the folder beside it for its catalogue.
struct OtherCopy {
    QString loanFile;
    QString folder;
    // Its catalogue and due dates, unless those are this copy's own (a conflict copy beside the data files).
    bool hasOwnFiles = true;
};

// The other copy cannot be merged: the reason, for the user. Not an EInOutError: no file failed; the copy is
// refused for what it is.
struct MergeRefused {
    QString reason;
};

// What `path` names: a folder holding another copy's files, or a loan file of any name with the catalogue
// taken from beside it. Raises MergeRefused for the data folder itself or one of its files under any name (a
// link, a bind mount, a folder of links), a path that is not there, and one that is no folder and no regular
// file (a pipe, a device).
OtherCopy otherCopyAt(const QString& path, const DataFolder& here);

// A loan open here and returned there: the return date it takes, the eight bytes as the other copy holds them.
struct ReturnTaken {
    RecordNumber here;
    RecordNumber there;
    TLoanRecord loan; // as this copy holds it
    TDateTime returnDate;
};

// A loan returned here and open there, or returned in both on different days: it keeps this copy's date.
struct ReturnDiffers {
    RecordNumber here;
    RecordNumber there;
    TLoanRecord loan; // as this copy holds it
    TDateTime thereReturnDate;
};

// A due date the other copy has for a loan that has none here: taken. `loan` as the other copy holds it.
struct DueTaken {
    RecordNumber here;
    TLoanRecord loan;
    QDate due;
};
// A loan due on another day there: it keeps this copy's date and is listed.
struct DueDiffers {
    RecordNumber here;
    TLoanRecord loan;
    QDate hereDue;
    QDate thereDue;
};

// How far a merge's reading has gone, and the way to stop it, for a window that shows it.
struct MergeWatch {
    std::atomic<qint64> recordsRead{0};
    std::atomic<qint64> recordsToRead{0}; // set once the files are open
    std::atomic<bool> cancelled{false};
    // When given, told of each run of records read, on the thread that read it.
    std::function<void()> afterEachRun;
};
// The reading was stopped through its watch; nothing was written. No failure, as WorkStopped is none.
struct MergeCancelled {};
// The other copy changed while it was read, or this copy between the reading and the write. Not an
// EInOutError: no file failed, and the merge reads again or says that nothing was written.
struct CopyChangedMeanwhile {
    bool here; // this copy, else the other one
};

struct MergePlan {
    OtherCopy other;
    FileStamp hereStamp; // this copy's loan file as it was read; size -1 when there was none
    qint64 hereRecords = 0;
    qint64 thereRecords = 0;
    // The other copy's loans this one lacks, as it holds them, end to end in its order, with their numbers there.
    QByteArray added;
    std::vector<RecordNumber> addedFrom;
    std::vector<ReturnTaken> taken;         // in this copy's order
    std::vector<ReturnDiffers> differences; // in this copy's order
    LoadedCatalogue otherCatalogue;         // the other copy's catalogue
    std::vector<CatalogueEntry> newTitles;  // its entries this copy's catalogue lacks, each once, viewing it
    std::vector<DueTaken> duesTaken;        // the other copy's due dates, in this copy's order (added loans last)
    std::vector<DueDiffers> duesDiffering;  // in this copy's order

    qint64 addedCount() const { return added.size() / loanRecordSize; }
    bool writesAnything() const {
        return !added.isEmpty() || !taken.empty() || !newTitles.empty() || !duesTaken.empty();
    }
    bool hasDifferences() const { return !differences.empty() || !duesDiffering.empty(); }
};

// Reads both copies and finds what a merge would write, reading each file about once more than its loans
// that differ; memory: an entry of 16 bytes a loan found in neither copy at the same place, and the loans that
// differ. Raises EInOutError, MergeRefused (a partial record ending the other copy's loan file), CopyChangedMeanwhile
// and MergeCancelled.
MergePlan planMerge(const DataFolder& here, const OtherCopy& other, MergeWatch* watch = nullptr);

// What the plan would write, person by person, and every difference, in UTF-8, texts shown as the tool shows
// them; after `mostLines` lines of loans the rest are counted.
QByteArray mergePreview(const MergePlan& plan, qint64 mostLines);
// The same written into `out` as it is made: a preview of a million loans goes out a megabyte at a time.
void writeMergePreview(Output& out, const MergePlan& plan, qint64 mostLines);

struct MergeWritten {
    qint64 loans = 0;
    qint64 returns = 0;
    qint64 titles = 0;
    qint64 dues = 0;
};
// Writes the plan: the loans appended, the return dates stamped, the catalogue's new titles (as a save adds
// them) and the due dates taken, in one journalled step under the loan file's lock, on disk when it returns (a
// failure of the loans or their dates puts the files back as they were, and so does the next writer after a
// kill). Raises CopyChangedMeanwhile, before writing a byte, when this copy's loan file is no longer as the
// plan read it; EInOutError, a failure of the catalogue or of the due dates saying what is written.
MergeWritten writeMerge(const DataFolder& here, const MergePlan& plan);
// "Слято: добавени заеми 2, отбелязани връщания 1, нови заглавия в каталога 1." (and the due dates taken, when any).
QString mergedText(const MergeWritten& written);
