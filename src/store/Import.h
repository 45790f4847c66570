#pragma once

// Loans brought in from a CSV or JSON file: the export's own form (its column names, the `record` column
// among them) or a spreadsheet's (person, phone, title, kind, direction, loan_date and return_date). Every
// row is checked before a byte is written: a file with any fault adds nothing, and each fault is named.

#include "store/DataFolder.h"
#include "store/LoanRecord.h"
#include "store/Progress.h"

#include <QByteArray>
#include <QString>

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
    ImportFormat format = ImportFormat::Csv;
    // The first faults found; those beyond are only counted, so that a file of nothing else (a million
    // broken lines) takes no more memory than one of some faults.
    static constexpr size_t mostProblemsKept = 10000;
    std::vector<ImportProblem> problems;
    qint64 problemsNotKept = 0;
    // The new records end to end, 456 bytes each, with the row each came from; none once a fault is found.
    QByteArray records;
    std::vector<qint64> rows;
    std::vector<ImportedPerson> people; // in the order first met
    qint64 lent = 0;
    qint64 borrowed = 0;

    qint64 count() const { return records.size() / loanRecordSize; }
    void addProblem(ImportProblem problem);
    qint64 problemCount() const { return qint64(problems.size()) + problemsNotKept; }
    // "ред 5, колона title: ...": control characters as the tool shows them, "\x1b".
    QString problemText(const ImportProblem& problem) const;
};

// Reads and checks the whole input, a row or an object at a time; raises InputReadFailure when the input
// cannot be read. Memory: 456 bytes a loan and an entry a person, whatever the file's lines hold. When
// given, `progress` is told the bytes read of the input's size (0 for a pipe), and a stop it is asked for
// ends the reading at the next read (WorkStopped).
ImportPlan readImport(QIODevice& input, ImportFormat format, Progress* progress = nullptr);

// What the plan would add, for people: the counts by direction and by person (the first `mostPeople`
// persons), and the first `firstRows` loans, in UTF-8, texts shown as the tool shows them.
QByteArray importPreview(const ImportPlan& plan, size_t mostPeople, int firstRows);

struct ImportWritten {
    qint64 loans = 0;
    qint64 newTitles = 0;
};
// Appends every loan of a plan without faults in one write under the loan file's exclusive lock, on disk
// when it returns (a failure cuts the file back to where it was), then adds the titles the catalogue lacks,
// as a save does. Raises EInOutError; a failure of the catalogue says that the loans are written.
// When given, `progress` is told the loans written of the plan's; a stop asked for before the write begins
// ends it with nothing written (WorkStopped).
ImportWritten writeImport(const DataFolder& folder, const ImportPlan& plan, Progress* progress = nullptr);
