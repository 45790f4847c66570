#pragma once

// Loans brought in from a CSV or JSON file: the export's own form (its column names, the `record` column
// among them) or a spreadsheet's (person, phone, title, kind, direction, loan_date and return_date). Every
// row is checked before a byte is written: a file with any fault adds nothing, and each fault is named.

#include "store/files/DataFolder.h"
#include "store/files/DueDates.h"
#include "store/files/LoanRecord.h"
#include "store/files/Progress.h"
#include "store/files/SystemFile.h"
#include "store/text/DateForms.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

class QIODevice;

enum class ImportFormat { Csv, Json };

struct ImportProblem {
    qint64 row;     // CSV rows from 1 (the header), JSON objects from 1; 0 for the file as a whole
    QString column; // empty for the whole row
    QString reason;
};

struct ImportedPerson {
    QByteArray name; // Windows-1251, as the record holds it
    qint64 lent = 0;
    qint64 borrowed = 0;
};

struct ImportPlan {
    ImportFormat format = ImportFormat::Csv; // what the file is
    // The order of day and month its slashed dates settled, and the state a regular file was read in: a
    // second reading (writeImport's) takes the same order, and a file no longer in that state is refused.
    DayMonthOrder::Order dayMonthOrder = DayMonthOrder::Unknown;
    std::optional<FileStamp> stamp;
    // The first faults found; those beyond are only counted, so that a file of nothing else (a million
    // broken lines) takes no more memory than one of some faults.
    static constexpr size_t mostProblemsKept = 10000;
    std::vector<ImportProblem> problems;
    qint64 problemsNotKept = 0;
    // The new records end to end, 456 bytes each, with the row each came from; none once a fault is found.
    // A plan of `checkImport` keeps the first ones alone, for the preview.
    QByteArray records;
    qint64 loans = 0; // how many the input holds
    bool keepsEveryRecord = true;
    std::vector<qint64> rows;
    // The due dates of the new records that have one (the `due_date` column), by their place among them.
    std::vector<std::pair<qint64, QDate>> dueDates;
    std::vector<ImportedPerson> people; // in the order first met
    // While `writeImport` reads the input again: where each record goes, in place of `records`.
    std::function<void(const TLoanRecord& record)> take;
    // When given, told the bytes read of the input's size (0 for a pipe); a stop it is asked for ends the
    // reading at its next read of the input (WorkStopped).
    Progress* progress = nullptr;
    qint64 lent = 0;
    qint64 borrowed = 0;

    qint64 count() const { return loans; }
    void addProblem(ImportProblem problem);
    qint64 problemCount() const { return qint64(problems.size()) + problemsNotKept; }
    // "ред 5, колона title: ...": control characters as the tool shows them, "\x1b".
    QString problemText(const ImportProblem& problem) const;
};

// Reads and checks the whole input, a row or an object at a time, as what its first character tells it is
// (past a byte-order mark and white space): "[" opens a JSON array ("{" a JSON object, refused as no array),
// anything else a CSV table, whatever the file is named. Raises the input's EInOutError when it cannot be read, or
// when it is a file that another program changed while it was read (InputBuffer). Memory: 456 bytes a loan and an entry
// a person, whatever the file's lines hold.
ImportPlan readImport(QIODevice& input, Progress* progress = nullptr);

// The same, but the records are not kept (the first few for the preview aside): memory holds an entry a
// person, whatever the input's size, and `writeImport` reads the input again. For an input that can be read
// from its start again (a file); a pipe is read by `readImport`. The second reading takes the order of day
// and month the first settled, and a file changed since the first byte of the first reading is refused.
ImportPlan checkImport(QIODevice& input, Progress* progress = nullptr);

// What the plan would add, for people: the counts by direction and by person (the first `mostPeople`
// persons), and the first `firstRows` loans, in UTF-8, texts shown as the tool shows them.
QByteArray importPreview(const ImportPlan& plan, size_t mostPeople, int firstRows);

struct ImportWritten {
    qint64 loans = 0;
    qint64 newTitles = 0;
};
// Appends every loan of a plan without faults in one write under the loan file's exclusive lock, on disk
// when it returns (a failure cuts the file back to where it was), then adds the titles the catalogue lacks,
// as a save does, then their due dates. Raises EInOutError; a failure of the catalogue or of the due dates says
// that the loans are written; DueDatesRefused before a byte is written when the due-dates file is damaged.
// A plan of `checkImport` is written from `input` read again from its start, in pieces of some thousands of
// loans, all in the one journalled write: an input that no longer reads as it did (changed meanwhile, or
// failing) is refused, the loan file put back, nothing written.
// When given, `progress` is told how far the write is (the input's bytes read again, or the loans written),
// and a stop it is asked for before the write is whole puts the files back: nothing written (WorkStopped).
ImportWritten writeImport(const DataFolder& folder, const ImportPlan& plan, QIODevice* input = nullptr,
                          Progress* progress = nullptr);
