/*
 * Keeps the due days of loans in a text file of their own, sorted by record number, each tied to
 * its loan by a fingerprint of the loan's fields. Reading goes from readDueDates through
 * parseDueDates into a DueDates; a change goes through changeDueDates, which reads, alters and
 * replaces the file under one lock. Lookups search the sorted entries by number and accept an
 * entry only if it fits the loan now in that record. A file with any fault is refused whole, so no
 * part of it is applied.
 */
#include "store/DueDates.h"

#include "store/IoError.h"
#include "store/LoanFile.h"
#include "store/SystemFile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

// The starting value and multiplier of 64-bit FNV-1a. Fingerprints already in files were made with
// them, so changing either would part every stored entry from its loan.
constexpr quint64 fnvOffset = 14695981039346656037ULL;
constexpr quint64 fnvPrime = 1099511628211ULL;

quint64 mixed(quint64 hash, const char* bytes, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i) {
        // The cast keeps a byte above 127 from being sign-extended into the upper bits. The
        // product wraps modulo 2^64, as unsigned arithmetic defines.
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= fnvPrime;
    }
    return hash;
}

// The length goes in ahead of the text so that field borders count: "ab" then "c" hashes
// differently from "a" then "bc".
quint64 mixedText(quint64 hash, QByteArrayView text) {
    const char length = static_cast<char>(text.size());
    return mixed(mixed(hash, &length, 1), text.data(), text.size());
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A number of decimal digits alone, without a sign or leading zeros (but "0" itself).
template <typename Number> std::optional<Number> decimal(QByteArrayView text) {
    // The empty check comes first, so text[0] is there to read. "0" passes; "007", "-5" and "+5"
    // do not.
    if (text.isEmpty() || (text.size() > 1 && text[0] == '0') || !std::all_of(text.begin(), text.end(), isDigit))
        return std::nullopt;
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for the type ends here too: "99999999999" is all digits but does not fit
    // an int of 32 bits.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Takes exactly the form fileText writes: 16 digits, lower case, zeros in front. Sixteen digits
// fill 64 bits and cannot overflow, so the conversion needs no check of its own.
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
    // The length is checked first; the fixed positions used below rely on it.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    for (const int at : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!isDigit(text[at]))
            return std::nullopt;
    const auto part = [&](int from, int size) {
        int value = 0;
        for (int i = from; i < from + size; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    // QDate knows the lengths of months: 2024-02-29 is a day, 2023-02-29 is not valid and is
    // refused below.
    const QDate day(part(0, 4), part(5, 2), part(8, 2));
    if (!day.isValid() || day.year() < 1)
        return std::nullopt;
    return day;
}

void appendIsoDay(QByteArray& out, QDate day) {
    // Ten characters and the terminating zero, which is not appended. This holds for years up to
    // 9999; year 7 is padded to 0007, as isoDay expects.
    char text[11];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year(), day.month(), day.day());
    out.append(text, 10);
}

// Returns the refusal for the caller to throw. The shift by 20 bits turns bytes into whole MiB.
DueDatesRefused tooLarge(const QString& shownName) {
    return DueDatesRefused(
        QStringLiteral("%1: файлът е по-голям от %2 MiB").arg(shownName).arg(mostDueDatesBytes >> 20));
}

QString shownFileName(const DataFolder& folder) {
    return folder.filePath(dueDatesFileName);
}

} // namespace

// Takes dd.MM.yyyy as well as the ISO form. The first is only rearranged, "07.03.2024" into
// "2024-03-07", and isoDay then makes every check for both.
std::optional<QDate> dayFromText(QByteArrayView text) {
    if (text.size() == 10 && text[2] == '.' && text[5] == '.') {
        char iso[10] = {text[6], text[7], text[8], text[9], '-', text[3], text[4], '-', text[0], text[1]};
        return isoDay(QByteArrayView(iso, 10));
    }
    return isoDay(text);
}

// Gives an invalid QDate when the moment has no calendar parts, so callers must test the result.
QDate dayOf(TDateTime moment) {
    const auto parts = calendarParts(moment);
    return parts ? calendarDay(parts->days) : QDate();
}

// The value is the count of days from day 0, a whole number, hence with no time of day.
TDateTime startOfDay(QDate day) {
    return TDateTime(calendarDay(0).daysTo(day));
}

quint64 loanFingerprint(const LoanRecordView& record) {
    return loanFingerprint(record.personName(), record.phone(), record.title(), record.kind(), record.lentByte(),
                           record.loanDate());
}

// The order of the fields and their encoding are part of the file format. The return date is not
// among them, so marking a loan returned leaves its fingerprint as it was.
quint64 loanFingerprint(QByteArrayView person, QByteArrayView phone, QByteArrayView title, QByteArrayView kind,
                        unsigned char lentByte, TDateTime loanDate) {
    quint64 hash = fnvOffset;
    for (const QByteArrayView text : {person, phone, title, kind})
        hash = mixedText(hash, text);
    const char lent = static_cast<char>(lentByte);
    hash = mixed(hash, &lent, 1);
    char date[8];
    // The exact bits of the date are hashed, in a fixed byte order, so the same loan gives the
    // same fingerprint on any machine.
    qToLittleEndian(std::bit_cast<quint64>(loanDate), date);
    return mixed(hash, date, 8);
}

// Binary search, which relies on m_entries being sorted by record. The pointer leads into the
// vector, so a later set or clear may invalidate it; null means no entry.
const DueEntry* DueDates::entryAt(RecordNumber number) const {
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), number,
                                     [](const DueEntry& entry, RecordNumber n) { return entry.record < n; });
    return at != m_entries.end() && at->record == number ? &*at : nullptr;
}

std::optional<QDate> DueDates::ownDue(const LoanRecordView& loan, RecordNumber number) const {
    const DueEntry* entry = entryAt(number);
    // An entry whose record now holds another loan is treated as absent, so the new loan does not
    // inherit the old one's day.
    if (entry && entry->fits(loan, number))
        return entry->due;
    return std::nullopt;
}

std::optional<QDate> DueDates::dueOf(const LoanRecordView& loan, RecordNumber number) const {
    // The fingerprint is passed as a function, not a value, which leaves it to the other overload
    // whether to compute it.
    return dueOf(number, loan.loanDate(), [&loan] { return loanFingerprint(loan); });
}

std::optional<QDate> DueDates::byDefault(TDateTime loanDate) const {
    if (!m_defaultDays)
        return std::nullopt;
    const auto parts = storedDateParts(loanDate);
    if (!parts)
        return std::nullopt;
    // A loan of 2024-02-20 with 14 default days is due on 2024-03-05. A day past the year 9999
    // counts as none, the same upper limit isoDay keeps.
    const QDate due = calendarDay(parts->days).addDays(*m_defaultDays);
    return due.isValid() && due.year() <= 9999 ? std::optional<QDate>(due) : std::nullopt;
}

void DueDates::set(RecordNumber number, const LoanRecordView& loan, QDate due) {
    set(DueEntry{number, loanFingerprint(loan), due});
}

// Replaces the entry of that record or inserts at its sorted place, so numbers stay unique and
// rising, as entryAt needs and parseDueDates demands of the file.
void DueDates::set(const DueEntry& entry) {
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), entry.record,
                                     [](const DueEntry& e, RecordNumber n) { return e.record < n; });
    if (at != m_entries.end() && at->record == entry.record)
        *at = entry;
    else
        m_entries.insert(at, entry);
}

// Tells whether there was an entry to remove; it goes by number alone, whether or not the entry
// still fits its loan.
bool DueDates::clear(RecordNumber number) {
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), number,
                                     [](const DueEntry& e, RecordNumber n) { return e.record < n; });
    if (at == m_entries.end() || at->record != number)
        return false;
    m_entries.erase(at);
    return true;
}

// Writes what parseDueDates reads: the version line, the default if there is one, then a line per
// entry such as "12 00000000000000ff 2024-03-07". Both must change together.
QByteArray DueDates::fileText() const {
    QByteArray out;
    // Only an estimate: a line takes 29 bytes besides its record number, and a longer text just
    // makes the array grow.
    out.reserve(qsizetype(m_entries.size()) * 40 + 64);
    out.append(dueDatesVersionLine).append('\n');
    // Tests whether a default is set, not its value, so a default of 0 days is written too.
    if (m_defaultDays)
        out.append("default ").append(QByteArray::number(*m_defaultDays)).append('\n');
    char fingerprint[17];
    for (const DueEntry& entry : m_entries) {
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
    // A loan due today is not yet overdue, so the result is at least 1: due on 2024-03-01 and
    // asked on 2024-03-04, it is 3.
    if (!due || *due >= today)
        return std::nullopt;
    return due->daysTo(today);
}

DueDates parseDueDates(QByteArrayView bytes, const QString& shownName) {
    const auto refused = [&](qint64 line, const QString& why) {
        return DueDatesRefused(line > 0 ? QStringLiteral("%1, ред %2: %3").arg(shownName).arg(line).arg(why)
                                        : QStringLiteral("%1: %2").arg(shownName, why));
    };
    if (bytes.size() > mostDueDatesBytes)
        throw tooLarge(shownName);
    DueDates dates;
    std::vector<DueEntry> entries;
    qint64 line = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        ++line;
        const qsizetype end = bytes.indexOf('\n', at);
        // Every line must end in a line feed, the last one too. Otherwise "default 140" cut to
        // "default 14" would pass for a whole line.
        if (end < 0)
            throw refused(line, QStringLiteral("редът не завършва: файлът е недописан"));
        const QByteArrayView text = bytes.sliced(at, end - at);
        at = end + 1;
        if (line == 1) {
            if (text != QByteArrayView(dueDatesVersionLine))
                throw refused(0, QStringLiteral("това не е файл със сроковете на Korvanta от този вид "
                                                "(първият ред не е \"%1\")")
                                     .arg(QLatin1String(dueDatesVersionLine)));
            continue;
        }
        // The default may stand only on the second line; anywhere else it is read as an entry and
        // refused.
        if (line == 2 && text.startsWith("default ")) {
            const auto days = decimal<int>(text.sliced(8));
            if (!days || *days > mostDefaultDays)
                throw refused(line,
                              QStringLiteral("срокът по подразбиране трябва да е от 0 до %1 дни").arg(mostDefaultDays));
            dates.setDefaultDays(*days);
            continue;
        }
        // In "12 00000000000000ff 2024-03-07" the spaces are at 2 and 19, giving the pieces 0-1,
        // 3-18 and 20 on. A missing space gives -1, and the tests below then keep the text from
        // being sliced out of range. A third space ends up in the date, which fails.
        const qsizetype first = text.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : text.indexOf(' ', first + 1);
        const auto record = first < 0 ? std::nullopt : decimal<qint64>(text.first(first));
        const auto fingerprint = second < 0 ? std::nullopt : hexadecimal(text.sliced(first + 1, second - first - 1));
        const auto due = second < 0 ? std::nullopt : isoDay(text.sliced(second + 1));
        if (!record || !fingerprint || !due)
            throw refused(line, QStringLiteral("очаква се номер на запис, отпечатък от 16 шестнайсетични цифри и "
                                               "дата ГГГГ-ММ-ДД, разделени с интервал"));
        // Numbers must rise strictly, which refuses duplicates as well.
        if (!entries.empty() && *record <= entries.back().record)
            throw refused(line, QStringLiteral("записите не са подредени по номер или се повтарят"));
        entries.push_back({*record, *fingerprint, *due});
    }
    if (line == 0)
        throw refused(0, QStringLiteral("файлът е празен"));
    // The entries are already in order, so each one is inserted at the end.
    for (const DueEntry& entry : entries)
        dates.set(entry);
    return dates;
}

DueDates readDueDates(const DataFolder& folder) {
    int error = 0;
    const QByteArray name = QFile::encodeName(folder.filePath(dueDatesFileName));
    auto file = SystemFile::tryOpen(name.constData(), &error, SystemFile::Access::ReadOnly);
    if (!file) {
        // No file means no due days set, which is not an error, while a file that exists but is
        // empty is refused by parseDueDates.
        if (error == ENOENT)
            return {};
        throw EInOutError::fromErrno(error);
    }
    // A file past the bound is refused unread; one that grows meanwhile is read to one byte past it.
    if (file->size() > mostDueDatesBytes)
        throw tooLarge(shownFileName(folder));
    // The one extra byte lets parseDueDates see that the bound was passed.
    const qint64 size = std::min(file->size(), mostDueDatesBytes + 1);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const qsizetype count = file->readAt(bytes.data() + got, bytes.size() - got, got);
        // The file may have become shorter since its size was taken. The truncation below then
        // drops the bytes never filled.
        if (count == 0)
            break;
        got += count;
    }
    bytes.truncate(got);
    return parseDueDates(bytes, shownFileName(folder));
}

DueDates changeDueDates(const DataFolder& folder, const std::function<void(DueDates&)>& change) {
    // The lock is taken on a separate file before reading and held until the return, so two
    // changes cannot start from the same state and lose one of them. If reading or `change`
    // throws, nothing is written.
    SystemFile lock = SystemFile::openOrCreateLocked(QFile::encodeName(folder.filePath(dueDatesLockName)).constData(),
                                                     SystemFile::Access::ReadWrite);
    DueDates dates = readDueDates(folder);
    change(dates);
    SystemFile::replaceWhole(QFile::encodeName(folder.filePath(dueDatesFileName)).constData(), dates.fileText());
    return dates;
}

std::vector<UnfitDueEntry> entriesFittingNothing(const DataFolder& folder, const DueDates& dates) {
    std::vector<UnfitDueEntry> unfit;
    // With no entries the loan file is not even opened.
    if (dates.entries().empty())
        return unfit;
    std::optional<SystemFile> file = openForReading(folder, OpenMode::Tolerant);
    const auto& entries = dates.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const DueEntry& entry = entries[i];
        // Without a loan file every entry is reported as missing its record.
        const std::optional<TLoanRecord> record = file ? readRecord(*file, entry.record) : std::nullopt;
        if (!record || !entry.fits(record->view(), entry.record))
            unfit.push_back({dates.lineOf(i), entry, !record});
    }
    return unfit;
}
