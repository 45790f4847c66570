/*
 * Reads, checks, looks up and rewrites a data folder's due dates. readDueDates feeds the file
 * piece by piece to DueDatesParser, which fills a DueDates or throws DueDatesRefused. Lookups find
 * an entry by record number and compare its fingerprint with the loan's before trusting its day,
 * else dueOf falls back to the default period. Every lookup is a binary search, so the entries
 * must stay in rising record order: the parser refuses any other order, and set and clear keep it.
 * changeDueDates goes from lock to reading, the caller's change, fileText and replacement of the
 * file, in that order.
 */
#include "store/files/DueDates.h"

#include "store/files/IoError.h"
#include "store/files/Journal.h"
#include "store/files/LoanFile.h"
#include "store/files/SystemFile.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

namespace {

// The standard 64-bit FNV starting value and prime. Fingerprints are stored in the file, so with
// other values here no entry written before would fit its loan.
constexpr quint64 fnvOffset = 14695981039346656037ULL;
constexpr quint64 fnvPrime = 1099511628211ULL;

// Takes the hash so far and returns it carried on, so calls can be chained over several fields.
// XOR before multiplication is what makes it FNV-1a.
quint64 mixed(quint64 hash, const char* bytes, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i) {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
        // which would flip the upper bits of the hash.
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= fnvPrime;
    }
    return hash;
}

// The leading length marks where one text ends: without it "ab" followed by "c" would hash the
// same as "a" followed by "bc". It is a single byte, so it holds the length modulo 256.
quint64 mixedText(quint64 hash, QByteArrayView text) {
    const char length = static_cast<char>(text.size());
    return mixed(mixed(hash, &length, 1), text.data(), text.size());
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A number of decimal digits alone, without a sign or leading zeros (but "0" itself).
template <typename Number> std::optional<Number> decimal(QByteArrayView text) {
    // One spelling for each number: "12" and "0" pass, while "012", "+12", "-1" and an empty text
    // do not.
    if (text.isEmpty() || (text.size() > 1 && text[0] == '0') || !std::all_of(text.begin(), text.end(), isDigit))
        return std::nullopt;
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still be too many for the type; from_chars then reports an error, and the
    // number is refused instead of wrapping round.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Exactly 16 lowercase digits, the form fileText writes. That many always fit 64 bits, so the
// result of from_chars needs no check.
std::optional<quint64> hexadecimal(QByteArrayView text) {
    if (text.size() != 16 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }))
        return std::nullopt;
    quint64 value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return value;
}

// yyyy-MM-dd, a day of the calendar from the year 1 to 9999.
std::optional<QDate> isoDay(QByteArrayView text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    // Every position but the two dashes must hold a digit before part does arithmetic on the
    // characters.
    for (const int at : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!isDigit(text[at]))
            return std::nullopt;
    const auto part = [&](int from, int size) {
        int value = 0;
        for (int i = from; i < from + size; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    // QDate judges the calendar: 2027-02-29 has the right shape but is no valid day, so it is
    // refused.
    const QDate day(part(0, 4), part(5, 2), part(8, 2));
    if (!day.isValid() || day.year() < 1)
        return std::nullopt;
    return day;
}

// The buffer holds ten characters and the terminating zero, and only the ten are appended. Zero
// padding gives the fixed width isoDay insists on, as in 2027-01-05.
void appendIsoDay(QByteArray& out, QDate day) {
    char text[11];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year(), day.month(), day.day());
    out.append(text, 10);
}

// Returns the exception for the caller to throw, so the check on the file's size and the count of
// bytes read give the same text. The shift turns bytes into MiB, here 64.
DueDatesRefused tooLarge(const QString& shownName) {
    return DueDatesRefused(
        QStringLiteral("%1: файлът е по-голям от %2 MiB").arg(shownName).arg(mostDueDatesBytes >> 20));
}

QString shownFileName(const DataFolder& folder) {
    return folder.filePath(dueDatesFileName);
}

} // namespace

// More lenient than isoDay, which reads the file: this one takes days and months without a leading
// zero. Both "2027-1-5" and "5.1.2027" give 5 January 2027.
std::optional<QDate> dayFromText(QByteArrayView text) {
    // Three numbers: yyyy-M-d, or d.M.yyyy as the lists show it, a day and a month of one digit or two.
    const bool dotted = text.contains('.');
    const char mark = dotted ? '.' : '-';
    int parts[3] = {};
    int digits[3] = {};
    int at = 0;
    for (const char c : text) {
        // A mark counts only after at least one digit and only twice. Any other mark, such as the
        // second in "5..2027", fails the digit test below and refuses the text, as does a fifth
        // digit in one part.
        if (c == mark && digits[at] > 0 && at < 2)
            ++at;
        else if (isDigit(c) && ++digits[at] <= 4)
            parts[at] = parts[at] * 10 + (c - '0');
        else
            return std::nullopt;
    }
    const int yearAt = dotted ? 2 : 0;
    const int dayAt = dotted ? 0 : 2;
    // The middle part needs no test for being empty, since the second mark is taken only after a
    // digit. The last part does: "2027-1-" reaches it with no digit at all.
    if (at != 2 || digits[yearAt] != 4 || digits[1] > 2 || digits[dayAt] == 0 || digits[dayAt] > 2)
        return std::nullopt;
    const int year = parts[yearAt];
    const int day = parts[dayAt];
    const QDate date(year, parts[1], day);
    if (!date.isValid() || year < 1 || year > 9999)
        return std::nullopt;
    return date;
}

// Drops the time of day and keeps the day count, which calendarDay turns into a date.
QDate dayOf(TDateTime moment) {
    const auto parts = calendarParts(moment);
    return parts ? calendarDay(parts->days) : QDate();
}

// Counts whole days from calendarDay(0), so the moment has no fraction of a day. daysTo gives 0
// for an invalid date, which would read as day zero: pass a valid day.
TDateTime startOfDay(QDate day) {
    return TDateTime(calendarDay(0).daysTo(day));
}

quint64 loanFingerprint(const LoanRecordView& record) {
    return loanFingerprint(record.personName(), record.phone(), record.title(), record.kind(), record.lentByte(),
                           record.loanDate());
}

// The order and width of the fields are part of the file format: change either and the entries
// already stored stop fitting. Whether the loan is returned is not among them, so an entry still
// fits once the loan comes back.
quint64 loanFingerprint(QByteArrayView person, QByteArrayView phone, QByteArrayView title, QByteArrayView kind,
                        unsigned char lentByte, TDateTime loanDate) {
    quint64 hash = fnvOffset;
    for (const QByteArrayView text : {person, phone, title, kind})
        hash = mixedText(hash, text);
    const char lent = static_cast<char>(lentByte);
    hash = mixed(hash, &lent, 1);
    char date[8];
    // A fixed byte order gives the same fingerprint on every machine, and taking the bits of the
    // date rather than a rounded value keeps it exact.
    qToLittleEndian(std::bit_cast<quint64>(loanDate), date);
    return mixed(hash, date, 8);
}

// The pointer leads into m_entries, so a later set or clear may leave it dangling. The fingerprint
// is not compared here; that is up to the caller.
const DueEntry* DueDates::entryAt(RecordNumber number) const {
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), number,
                                     [](const DueEntry& entry, RecordNumber n) { return entry.record < n; });
    return at != m_entries.end() && at->record == number ? &*at : nullptr;
}

// Unlike dueOf, never falls back to the default period: an entry left by another loan gives
// nothing.
std::optional<QDate> DueDates::ownDue(const LoanRecordView& loan, RecordNumber number) const {
    const DueEntry* entry = entryAt(number);
    if (entry && entry->fits(loan, number))
        return entry->due;
    return std::nullopt;
}

std::optional<QDate> DueDates::dueOf(const LoanRecordView& loan, RecordNumber number) const {
    // Passed as a function so that the hashing is done only for a record that has an entry.
    return dueOf(number, loan.loanDate(), [&loan] { return loanFingerprint(loan); });
}

std::optional<QDate> DueDates::byDefault(TDateTime loanDate) const {
    // Tests whether a period is set, not its value: a period of 0 is valid and makes the loan due
    // on its loan day.
    if (!m_defaultDays)
        return std::nullopt;
    const auto parts = storedDateParts(loanDate);
    if (!parts)
        return std::nullopt;
    // With a period of 14, a loan of 2027-01-01 is due on 2027-01-15. A result past the year 9999
    // counts as no due day, since the file's date has room for four digits of year.
    const QDate due = calendarDay(parts->days).addDays(*m_defaultDays);
    return due.isValid() && due.year() <= 9999 ? std::optional<QDate>(due) : std::nullopt;
}

void DueDates::set(RecordNumber number, const LoanRecordView& loan, QDate due) {
    set(DueEntry{number, loanFingerprint(loan), due});
}

// The search finds the entry itself or the place where it belongs: with records 3 and 7 present, 5
// goes in before 7. Replacing on a match keeps one entry a record.
void DueDates::set(const DueEntry& entry) {
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), entry.record,
                                     [](const DueEntry& e, RecordNumber n) { return e.record < n; });
    if (at != m_entries.end() && at->record == entry.record)
        *at = entry;
    else
        m_entries.insert(at, entry);
}

bool DueDates::clear(RecordNumber number) {
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), number,
                                     [](const DueEntry& e, RecordNumber n) { return e.record < n; });
    if (at == m_entries.end() || at->record != number)
        return false;
    m_entries.erase(at);
    return true;
}

QByteArray DueDates::fileText() const {
    QByteArray out;
    // Only an estimate to save reallocations: an entry takes 29 bytes besides its record number,
    // so 40 leaves room for 11 digits.
    out.reserve(qsizetype(m_entries.size()) * 40 + 64);
    out.append(dueDatesVersionLine).append('\n');
    if (m_defaultDays)
        out.append("default ").append(QByteArray::number(*m_defaultDays)).append('\n');
    char fingerprint[17];
    for (const DueEntry& entry : m_entries) {
        // Padded with zeros to 16 digits, as hexadecimal takes no shorter text.
        std::snprintf(fingerprint, sizeof fingerprint, "%016llx", static_cast<unsigned long long>(entry.fingerprint));
        out.append(QByteArray::number(entry.record)).append(' ').append(fingerprint, 16).append(' ');
        appendIsoDay(out, entry.due);
        out.append('\n');
    }
    return out;
}

std::optional<qint64> daysOverdue(const LoanRecordView& loan, RecordNumber number, const DueDates& dates, QDate today) {
    if (loan.isReturned())
        return std::nullopt;
    const auto due = dates.dueOf(loan, number);
    // A loan due today is not overdue yet: due on the 15th, it gives nothing on the 15th and 1 on
    // the 16th.
    if (!due || *due >= today)
        return std::nullopt;
    return due->daysTo(today);
}

// Reads a file's lines as they come, a piece at a time: only the entries are kept, never the whole file.
class DueDatesParser {
public:
    explicit DueDatesParser(const QString& shownName) : m_shownName(shownName) {}

    // May be called with pieces cut anywhere, even inside a line; finish comes once, after the
    // last.
    void feed(QByteArrayView bytes) {
        // Counted over all pieces, so the bound holds for a file that grows while it is read.
        // Exactly 64 MiB still passes.
        m_read += bytes.size();
        if (m_read > mostDueDatesBytes)
            throw tooLarge(m_shownName);
        while (!bytes.isEmpty()) {
            const qsizetype end = bytes.indexOf('\n');
            if (end < 0) {
                // The start of a line whose end is in a later piece. It is copied, because the
                // caller reuses its buffer for the next piece.
                m_partial.append(bytes.data(), bytes.size());
                // No line of the file's is this long: a file of no line ends is refused before it fills memory.
                if (m_partial.size() > longestLine)
                    throw refused(m_line + 1, QStringLiteral("редът е твърде дълъг"));
                return;
            }
            if (m_partial.isEmpty()) {
                line(bytes.first(end));
            } else {
                // The view given to line points into m_partial, so clearing has to wait until line
                // is done with it.
                m_partial.append(bytes.data(), end);
                line(m_partial);
                m_partial.clear();
            }
            bytes = bytes.sliced(end + 1);
        }
    }

    DueDates finish() {
        // Text left over means the last line has no LF, the sign of a torn file. It is refused
        // even if the line would read well, since a cut could have shortened it.
        if (!m_partial.isEmpty())
            throw refused(m_line + 1, QStringLiteral("редът не завършва: файлът е недописан"));
        if (m_line == 0)
            throw refused(0, QStringLiteral("файлът е празен"));
        m_dates.m_entries.shrink_to_fit();
        // Moves the dates out, so the parser is spent afterwards.
        return std::move(m_dates);
    }

private:
    static constexpr qsizetype longestLine = 256;

    DueDatesRefused refused(qint64 line, const QString& why) const {
        return DueDatesRefused(line > 0 ? QStringLiteral("%1, ред %2: %3").arg(m_shownName).arg(line).arg(why)
                                        : QStringLiteral("%1: %2").arg(m_shownName, why));
    }

    void line(QByteArrayView text) {
        ++m_line;
        if (m_line == 1) {
            if (text != QByteArrayView(dueDatesVersionLine))
                throw refused(0, QStringLiteral("това не е файл със сроковете на Korvanta от този вид "
                                                "(първият ред не е \"%1\")")
                                     .arg(QLatin1String(dueDatesVersionLine)));
            return;
        }
        if (m_line == 2 && text.startsWith("default ")) {
            const auto days = decimal<int>(text.sliced(8));
            if (!days || *days > mostDefaultDays)
                throw refused(m_line,
                              QStringLiteral("срокът по подразбиране трябва да е от 0 до %1 дни").arg(mostDefaultDays));
            m_dates.setDefaultDays(*days);
            return;
        }
        // Cuts at the first two spaces and leaves the rest to isoDay, which wants exactly ten
        // characters. A doubled space, a trailing one or a CR before the LF therefore refuses the
        // line.
        const qsizetype first = text.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : text.indexOf(' ', first + 1);
        const auto record = first < 0 ? std::nullopt : decimal<qint64>(text.first(first));
        const auto fingerprint = second < 0 ? std::nullopt : hexadecimal(text.sliced(first + 1, second - first - 1));
        const auto due = second < 0 ? std::nullopt : isoDay(text.sliced(second + 1));
        if (!record || !fingerprint || !due)
            throw refused(m_line, QStringLiteral("очаква се номер на запис, отпечатък от 16 шестнайсетични цифри и "
                                                 "дата ГГГГ-ММ-ДД, разделени с интервал"));
        std::vector<DueEntry>& entries = m_dates.m_entries;
        // Strictly rising numbers, so a repeated record is refused along with a misplaced one. The
        // binary searches in DueDates rely on this.
        if (!entries.empty() && *record <= entries.back().record)
            throw refused(m_line, QStringLiteral("записите не са подредени по номер или се повтарят"));
        entries.push_back({*record, *fingerprint, *due});
    }

    QString m_shownName;
    DueDates m_dates;
    QByteArray m_partial; // a line the last piece began
    // Lines completed so far; a line still in m_partial is therefore number m_line + 1.
    qint64 m_line = 0;
    qint64 m_read = 0;
};

DueDates parseDueDates(QByteArrayView bytes, const QString& shownName) {
    DueDatesParser parser(shownName);
    parser.feed(bytes);
    return parser.finish();
}

bool hasDueDatesFile(const DataFolder& folder) {
    // Only the regular file the program writes: a link would lead out of the data folder (a backup would copy
    // what it names), and a device or a pipe is no file of dates.
    switch (SystemFile::kindOf(QFile::encodeName(folder.filePath(dueDatesFileName)).constData())) {
    case SystemFile::Kind::Missing:
        return false;
    case SystemFile::Kind::Other:
        throw DueDatesRefused(QStringLiteral("%1 не е обикновен файл").arg(shownFileName(folder)));
    case SystemFile::Kind::Regular:
        break;
    }
    return true;
}

DueDates readDueDates(const DataFolder& folder) {
    const QByteArray name = QFile::encodeName(folder.filePath(dueDatesFileName));
    if (!hasDueDatesFile(folder))
        return {};
    int error = 0;
    auto file = SystemFile::tryOpen(name.constData(), &error, SystemFile::Access::ReadOnly);
    if (!file) {
        // The file can vanish between the check of its kind and the opening; that counts as having
        // no file, not as an error.
        if (error == ENOENT)
            return {};
        throw EInOutError::fromErrno(error);
    }
    // A file past the bound is refused unread; one that grows meanwhile is read to one byte past it, a
    // megabyte at a time.
    if (file->size() > mostDueDatesBytes)
        throw tooLarge(shownFileName(folder));
    DueDatesParser parser(shownFileName(folder));
    QByteArray piece(qsizetype(1) << 20, Qt::Uninitialized);
    for (qint64 at = 0;;) {
        const qsizetype count = file->readAt(piece.data(), piece.size(), at);
        // Reading ends at a count of zero, not at the size seen earlier, so a short read or a
        // changed size does not cut the dates off.
        if (count == 0)
            break;
        parser.feed(QByteArrayView(piece.constData(), count));
        at += count;
    }
    return parser.finish();
}

DueDates changeDueDates(const DataFolder& folder, const std::function<void(DueDates&)>& change,
                        JournalledWrite* within) {
    const QString path = shownFileName(folder);
    try {
        // Held until the try block is left, so that reading, changing and replacing form one step
        // against other writers.
        SystemFile lock = SystemFile::openOrCreateLocked(
            QFile::encodeName(folder.filePath(dueDatesLockName)).constData(), SystemFile::Access::ReadWrite);
        // Under the lock no other writer is at work: a new file of one beside ours is what a killed writer left.
        const QDir data(folder.path());
        for (const QString& left : data.entryList({QString::fromLatin1(dueDatesFileName) + QStringLiteral(".new-*")},
                                                  QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(data.filePath(left));
        DueDates dates = readDueDates(folder);
        change(dates);
        const QByteArray text = dates.fileText();
        // The journal has to know the new text before the file on disk changes, so this call must
        // stay ahead of replaceWhole.
        if (within)
            within->beforeDueDates(text);
        SystemFile::replaceWhole(QFile::encodeName(path).constData(), text);
        return dates;
    } catch (const EInOutError& failure) {
        // Only system errors gain the note that the dates were not saved; DueDatesRefused and
        // whatever else change throws pass through as they are.
        throw failure.followedBy(QStringLiteral("Сроковете в %1 не са записани.").arg(path));
    }
}

std::vector<UnfitDueEntry> entriesFittingNothing(const DataFolder& folder, const DueDates& dates) {
    qint64 count = 0;
    // With the largest possible limit no entry is left out, so the count adds nothing and is
    // dropped.
    return entriesFittingNothing(folder, dates, std::numeric_limits<size_t>::max(), &count);
}

std::vector<UnfitDueEntry> entriesFittingNothing(const DataFolder& folder, const DueDates& dates, size_t most,
                                                 qint64* count) {
    std::vector<UnfitDueEntry> unfit;
    *count = 0;
    if (dates.entries().empty())
        return unfit;
    std::optional<SystemFile> file = openForReading(folder, OpenMode::Tolerant);
    // Whole records only, as the division drops a torn tail. Numbers start at 0, so 10 records
    // allow 0 to 9; with no loan file there are 0 and every entry is reported as missing its
    // record.
    const RecordNumber records = file ? file->size() / loanRecordSize : 0;
    const auto& entries = dates.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const DueEntry& entry = entries[i];
        // Past the last record nothing is read: a hostile file of a million entries costs no million reads.
        const std::optional<TLoanRecord> record =
            file && entry.record < records ? readRecord(*file, entry.record) : std::nullopt;
        if (record && entry.fits(record->view(), entry.record))
            continue;
        // Counts past the limit too: with 5 unfit entries and most at 2, the list has 2 and count
        // is 5.
        ++*count;
        if (unfit.size() < most)
            unfit.push_back({dates.lineOf(i), entry, !record});
    }
    return unfit;
}
