#pragma once

#include "store/DateTime.h"

#include <QByteArrayView>

#include <array>
#include <functional>
#include <optional>

// "datastr.kvt": fixed 456-byte records laid end to end, no header.
inline constexpr const char* loanFileName = "datastr.kvt";
inline constexpr qsizetype loanRecordSize = 456;
using RecordNumber = qint64;

// Read access to one record image, as it lies in the file. Texts are Windows-1251 bytes.
class LoanRecordView {
public:
    explicit LoanRecordView(const char* image) : m_image(image) {}

    QByteArrayView personName() const;
    QByteArrayView phone() const;
    QByteArrayView title() const;
    QByteArrayView kind() const;
    unsigned char lentByte() const;
    // Only the bytes 1 and 0 stand for a direction; any other byte belongs to neither.
    bool isLent(bool lent) const { return lentByte() == (lent ? 1 : 0); }
    TDateTime loanDate() const;
    TDateTime returnDate() const;
    bool isReturned() const { return returnDate() != 0; }
    const char* image() const { return m_image; }

private:
    const char* m_image;
};

// A record image of its own, zero-filled, for building a new loan or rewriting one.
class TLoanRecord {
public:
    TLoanRecord() = default;
    explicit TLoanRecord(const LoanRecordView& source);

    // Texts longer than their field are cut to its capacity: 80, 80, 255 and 20 bytes.
    void setPersonName(QByteArrayView text);
    void setPhone(QByteArrayView text);
    void setTitle(QByteArrayView text);
    void setKind(QByteArrayView text);
    void setLent(bool lent);
    void setLoanDate(TDateTime value);
    void setReturnDate(TDateTime value);

    LoanRecordView view() const { return LoanRecordView(m_image.data()); }
    const char* data() const { return m_image.data(); }

private:
    std::array<char, loanRecordSize> m_image{};
};

enum class OpenMode {
    Tolerant, // a file that cannot be opened counts as one without records
    Checked   // a file that cannot be opened raises EInOutError
};

// Return false to end the scan early.
using RecordStep = std::function<bool(const LoanRecordView&, RecordNumber)>;

// Hands every whole record to `step` in file order, then raises "Read beyond end of file" if a partial
// record follows them.
void scanAll(OpenMode mode, const RecordStep& step);

// The same a run of records at a time, as one read brought them: `count` whole records laid end to end,
// the first of them numbered `first`. Return false to end the scan early.
using RecordRunStep = std::function<bool(const char* records, qsizetype count, RecordNumber first)>;
void scanAllInRuns(OpenMode mode, const RecordRunStep& step);

// The same in up to `mostParts` consecutive parts of the file read at once, each on a thread of its own
// and of `fewestRecordsInAPart` records at least (a small file is one part): `step` gets each part's runs
// in order, with the part's number, and must keep the parts apart. Returns the number of parts.
constexpr RecordNumber fewestRecordsInAPart = 40000;
using PartRunStep = std::function<bool(int part, const char* records, qsizetype count, RecordNumber first)>;
int scanAllInParts(OpenMode mode, int mostParts, const PartRunStep& step);
// For a scan bound by the processor: one part for each of its cores, up to four.
int partsForTheCores();

// The same in blocks of some two thousand records, read on up to `mostThreads` threads at once (one for a
// small file), each thread taking every so many blocks in turn. `work` gets a block on its thread, with
// the thread's number; `inOrder` then gets the same block on the same thread once `inOrder` has returned
// for every block before it: what the threads make at once is put together in file order there. When given,
// `afterTurn` gets the block on the same thread once its turn is over, while later blocks have theirs. A
// failure on one thread stops the others at their next block. Returns the number of threads.
using BlockStep = std::function<void(int thread, const char* records, qsizetype count, RecordNumber first)>;
int scanAllInTurns(OpenMode mode, int mostThreads, const BlockStep& work, const BlockStep& inOrder,
                   const BlockStep& afterTurn = {});

// Writes the record after the last whole one (over a partial tail), creating the file if there is none.
// The record is on disk when this returns.
void appendRecord(const TLoanRecord& record);

// Stamps `returnDate` into one record, written back byte for byte otherwise: record `preferred` when
// `fits` accepts it, else the first record `fits` accepts. Returns the number of the record written, or
// nothing when none fits. The open is checked.
std::optional<RecordNumber> rewriteReturnDate(RecordNumber preferred, const RecordStep& fits, TDateTime returnDate);

// Record `number` as the file holds it; nothing when the file has no such whole record. The open is checked.
std::optional<TLoanRecord> recordAt(RecordNumber number);

enum class Reopening { Reopened, NotReturned, NoSuchRecord, NotTheOneShown };
// Undoes a return: writes 0 into the return date of record `number`, every other byte as it was, under
// the file's exclusive lock; on disk when this returns. When given, `shown` must accept the record as the
// file holds it under that lock, or nothing is written: the loan the user confirmed may have changed since.
Reopening reopenRecord(RecordNumber number, const RecordStep& shown = {});
