#pragma once

// Due dates: the day by which a loan should come back, and the default period for loans without a day of
// their own. A record has no room for them, so they live beside the loan file in "duedates.txt" of the data
// folder, a small text file of the program's own. An entry names its loan by the record's number and by the
// fingerprint of what never changes in the record, so that it never comes to rest on another loan: an entry
// whose record is gone or no longer fits applies to nothing, and `check` reports it.
//
// The file, UTF-8 (ASCII in fact), each line ending in LF:
//     Korvanta due dates 1
//     default 14                              (optional: a loan is due 14 days after its loan date)
//     12 0123456789abcdef 2027-01-15          (record number, fingerprint in hex, due day; by record number)

#include "store/files/DataFolder.h"
#include "store/files/LoanRecord.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

class JournalledWrite;

inline constexpr const char* dueDatesFileName = "duedates.txt";
// Taken while the file is read, changed and written, by every copy of the program and the tool: the file
// itself is replaced at each write, so it cannot carry the lock.
inline constexpr const char* dueDatesLockName = "duedates.lock";

// The file's first line; a file of another version is refused rather than guessed at.
inline constexpr const char* dueDatesVersionLine = "Korvanta due dates 1";
// A file larger than this is refused unread: 1,400,000 entries of the longest form fit.
inline constexpr qint64 mostDueDatesBytes = qint64(64) << 20;
// The default period, in days, from 0 (due on its loan day) up.
inline constexpr int mostDefaultDays = 36500;

// The fingerprint of what never changes in a record: the person, the phone, the title and the kind (each by
// the length the program reads, at most its field's capacity), the direction byte and the loan date as
// stored. 64-bit FNV-1a over those bytes, each text led by its length.
quint64 loanFingerprint(const LoanRecordView& record);
// The same from the fields as a table of loans keeps them: the texts as read, the direction byte, the loan
// date as stored.
quint64 loanFingerprint(QByteArrayView person, QByteArrayView phone, QByteArrayView title, QByteArrayView kind,
                        unsigned char lentByte, TDateTime loanDate);

struct DueEntry {
    RecordNumber record = 0;
    quint64 fingerprint = 0;
    QDate due;
    bool operator==(const DueEntry&) const = default;
    // Whether the entry is for this record as it stands.
    bool fits(const LoanRecordView& loan, RecordNumber number) const {
        return number == record && loanFingerprint(loan) == fingerprint;
    }
};

// A due-dates file that the program did not write as it stands (garbage, another version, over the size
// bound, a torn line): refused whole, so that no entry of it is read or written over. Its text is in
// Bulgarian and names the file and, where it can, the line. Not an EInOutError: the file was read, and what
// it holds is refused.
class DueDatesRefused : public std::exception {
public:
    explicit DueDatesRefused(QString text) : m_text(std::move(text)) {}
    const QString& text() const { return m_text; }
    const char* what() const noexcept override { return "due dates refused"; }

private:
    QString m_text;
};

// The due dates of a data folder, in memory.
class DueDates {
public:
    // By record number, one entry a record.
    const std::vector<DueEntry>& entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty() && !m_defaultDays; }

    // Days after its loan date that a loan without a day of its own is due; none when off (the default).
    std::optional<int> defaultDays() const { return m_defaultDays; }
    void setDefaultDays(std::optional<int> days) { m_defaultDays = days; }

    // The entry that names record `number`, whether it fits the record or not; nullptr when none does.
    const DueEntry* entryAt(RecordNumber number) const;
    // The loan's own due day: the entry for its record, when that entry fits it.
    std::optional<QDate> ownDue(const LoanRecordView& loan, RecordNumber number) const;
    // When the loan should be back: its own day, else its loan day and the default period; none without
    // either, or when its loan date is no calendar date. Returned loans have one too: callers ask
    // `isReturned` (see `daysOverdue`).
    std::optional<QDate> dueOf(const LoanRecordView& loan, RecordNumber number) const;
    // The same for a loan known by its loan date and, only when its record has an entry, its fingerprint.
    template <typename Fingerprint>
    std::optional<QDate> dueOf(RecordNumber number, TDateTime loanDate, Fingerprint&& fingerprint) const {
        const DueEntry* entry = entryAt(number);
        if (entry && entry->fingerprint == fingerprint())
            return entry->due;
        return byDefault(loanDate);
    }
    // The loan day and the default period; none when it is off.
    std::optional<QDate> byDefault(TDateTime loanDate) const;

    // Gives record `number` the due day `due`, for the loan the record holds now, in place of any entry it had.
    void set(RecordNumber number, const LoanRecordView& loan, QDate due);
    // The same from an entry made elsewhere (another copy's file, an import).
    void set(const DueEntry& entry);
    // Removes the entry of record `number`; false when it had none.
    bool clear(RecordNumber number);

    // The file's bytes for these dates.
    QByteArray fileText() const;
    // The line of the file that holds entries()[index], as `fileText` writes it (and `readDueDates` reads it).
    qint64 lineOf(size_t index) const { return qint64(index) + (m_defaultDays ? 3 : 2); }

private:
    friend class DueDatesParser;
    std::vector<DueEntry> m_entries;
    std::optional<int> m_defaultDays;
};

// How many days a loan still out is past its due day on `today`: 1 the day after it; none when it is back,
// has no due day, or is not past it.
std::optional<qint64> daysOverdue(const LoanRecordView& loan, RecordNumber number, const DueDates& dates, QDate today);

// A day as a user writes it: yyyy-M-d, or d.M.yyyy as the lists show it (days and months of one digit or two);
// nothing for any other text.
std::optional<QDate> dayFromText(QByteArrayView text);
// The calendar day a moment falls on, as the lists show it; an invalid date for one no calendar stands for.
QDate dayOf(TDateTime moment);
// The day as a moment, at its midnight: what Output::day and DateTimeText write as the day alone.
TDateTime startOfDay(QDate day);

// The dates a file's bytes hold; raises DueDatesRefused, its text naming the file as `shownName`.
DueDates parseDueDates(QByteArrayView bytes, const QString& shownName);

// Whether the folder has a due-dates file; raises DueDatesRefused when something other than a regular file
// lies under its name.
bool hasDueDatesFile(const DataFolder& folder);

// The folder's due dates: none when it has no file. Raises DueDatesRefused when it is not as the program
// writes it, or no regular file (a link, a device, a pipe, a folder under its name), EInOutError when it
// cannot be read. Memory: the entries, some 24 bytes each, and a megabyte to read with.
DueDates readDueDates(const DataFolder& folder);

// Changes the folder's due dates as `change` says (what a killed writer left beside the file removed first), under the
// lock that every copy of the program takes to change them: read anew under it, changed, and written whole
// (SystemFile::replaceWhole), so that two writers at once each keep their change. Returns the dates written. Raises
// EInOutError, followed by the file's name and that the due dates are not written, and DueDatesRefused without writing
// a byte when the file is damaged; an exception from `change` leaves the file as it was. `within`: the journalled write
// (Journal.h) the change is part of, told of the file before it is put in place, so that a kill before that write's
// end puts it back with the rest.
DueDates changeDueDates(const DataFolder& folder, const std::function<void(DueDates&)>& change,
                        JournalledWrite* within = nullptr);

// An entry that applies to nothing: its record is gone (`recordMissing`), or holds another loan now.
struct UnfitDueEntry {
    qint64 line = 0; // in the file, as `lineOf` counts
    DueEntry entry;
    bool recordMissing = false;
};
// The entries of `dates` that fit no record of the folder's loan file, read once for them all.
std::vector<UnfitDueEntry> entriesFittingNothing(const DataFolder& folder, const DueDates& dates);
// The same, the first `most` of them, with how many there are in `count`.
std::vector<UnfitDueEntry> entriesFittingNothing(const DataFolder& folder, const DueDates& dates, size_t most,
                                                 qint64* count);
