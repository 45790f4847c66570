#include "store/files/Journal.h"

#include "store/files/DueDates.h"
#include "store/files/IoError.h"
#include "store/files/SystemFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A part: "KVTJ", the file it is about ('L' the loans, 'C' the catalogue), the file's size before the write
// (-1: there was none), the size the write was to reach (-1: not known, the catalogue's), the device and
// inode of the file written (made by the write when there was none), the length of the bytes kept and those
// bytes (the file's last ones before the write), the length of the write's first bytes and those bytes (at
// most one record), then a 64-bit FNV-1a check of all that. A journal is put back only onto the very file
// and the very write it was written for: one copied from another folder, or restored, names another file or
// none; one restored onto this file after later writes finds the file past the write's end, or other bytes
// where the write's first ones go. A part 'R', between them when a write stamps return dates into the loan
// file (a merge), keeps for each record its number and the eight bytes of its return date before the write,
// 16 bytes a record, as its kept bytes. A part 'D', last, when a write puts the due dates' file in place anew,
// keeps the whole file it replaced (its size -1 when there was none), and as its first bytes the size and
// the check of the file the write put there: a put back restores the old one only over that very file.
constexpr QByteArrayView partMark = "KVTJ";
constexpr char loansPart = 'L';
constexpr char returnsPart = 'R';
constexpr char cataloguePart = 'C';
constexpr char dueDatesPart = 'D';
constexpr qint64 noFile = -1;
constexpr qint64 noEnd = -1;
constexpr qsizetype returnDateEntry = sizeof(qint64) + sizeof(TDateTime);
// Longer than any journal this program writes (the return dates of a million loans): a larger file under the
// journal's name is not one.
constexpr qsizetype longestJournal = qsizetype(1) << 24;
constexpr qsizetype mostReturnDates = (longestJournal - 4096) / returnDateEntry;

quint64 checkOf(QByteArrayView bytes) {
    quint64 hash = 14695981039346656037ull;
    for (const char byte : bytes)
        hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ull;
    return hash;
}

template <typename Value> void put(QByteArray& image, Value value) {
    image.append(reinterpret_cast<const char*>(&value), sizeof value);
}

QByteArray partOf(char file, qint64 size, qint64 end, const FileStamp& written, QByteArrayView kept,
                  QByteArrayView head) {
    QByteArray part = partMark.toByteArray();
    part.append(file);
    put(part, size);
    put(part, end);
    put(part, written.device);
    put(part, written.inode);
    put(part, qint32(kept.size()));
    part.append(kept);
    put(part, qint32(head.size()));
    part.append(head);
    put(part, checkOf(part));
    return part;
}

struct Part {
    qint64 size = noFile;
    qint64 end = noEnd;
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray kept;
    QByteArray head;

    bool isFor(const SystemFile& file) const {
        const FileStamp stamp = file.stamp();
        return stamp.device == device && stamp.inode == inode;
    }
    // Whether `file` is the very file this part was written for, in a state its write can have left: its size
    // from the one before to the end the write was to reach, and the write's first bytes where they go.
    bool fits(SystemFile& file) const {
        if (!isFor(file))
            return false;
        const qint64 now = file.size();
        const qint64 before = std::max<qint64>(size, 0);
        if (now == before || end == noEnd)
            return now >= before && (end == noEnd || now <= end);
        if (now < before || now > end)
            return false;
        const qint64 start = before - kept.size();
        const qsizetype present = qsizetype(std::min<qint64>(head.size(), now - start));
        QByteArray found(present, Qt::Uninitialized);
        return file.readAt(found.data(), present, start) == present && found == head.first(present);
    }
};

// The parts a journal's bytes hold whole, in order; reading stops at the first torn or foreign one.
struct Parts {
    std::optional<Part> loans;
    std::optional<Part> returns;
    std::optional<Part> catalogue;
    std::optional<Part> dueDates;
};

std::optional<Part> readPart(QByteArrayView image, qsizetype& at, char file) {
    constexpr qsizetype headSize = 4 + 1 + 2 * sizeof(qint64) + 2 * sizeof(quint64) + sizeof(qint32);
    if (image.size() - at < headSize || image.sliced(at, 4) != partMark || image[at + 4] != file)
        return std::nullopt;
    Part part;
    qint32 keptSize = 0;
    qint32 firstSize = 0;
    const char* field = image.data() + at + 5;
    std::memcpy(&part.size, field, sizeof part.size);
    std::memcpy(&part.end, field + 8, sizeof part.end);
    std::memcpy(&part.device, field + 16, sizeof part.device);
    std::memcpy(&part.inode, field + 24, sizeof part.inode);
    std::memcpy(&keptSize, field + 32, sizeof keptSize);
    if (keptSize < 0 || keptSize > longestJournal ||
        image.size() - at - headSize < keptSize + qsizetype(sizeof(qint32)))
        return std::nullopt;
    std::memcpy(&firstSize, image.data() + at + headSize + keptSize, sizeof firstSize);
    const qsizetype checked = headSize + keptSize + qsizetype(sizeof(qint32)) + firstSize;
    if (firstSize < 0 || firstSize > longestJournal || image.size() - at < checked + qsizetype(sizeof(quint64)))
        return std::nullopt;
    quint64 check = 0;
    std::memcpy(&check, image.data() + at + checked, sizeof check);
    if (check != checkOf(image.sliced(at, checked)) || part.size < noFile || (part.size >= 0 && keptSize > part.size) ||
        (part.size < 0 && keptSize != 0) || part.end < noEnd || (part.end != noEnd && part.end < part.size))
        return std::nullopt;
    part.kept = image.sliced(at + headSize, keptSize).toByteArray();
    part.head = image.sliced(at + headSize + keptSize + qsizetype(sizeof(qint32)), firstSize).toByteArray();
    at += checked + qsizetype(sizeof check);
    return part;
}

Parts readParts(QByteArrayView image) {
    Parts parts;
    qsizetype at = 0;
    parts.loans = readPart(image, at, loansPart);
    if (parts.loans)
        parts.returns = readPart(image, at, returnsPart);
    if (parts.loans && (!parts.returns || parts.returns->kept.size() % returnDateEntry == 0)) {
        parts.catalogue = readPart(image, at, cataloguePart);
        parts.dueDates = readPart(image, at, dueDatesPart);
    }
    return parts;
}

// The journal's bytes; nothing when there is none.
std::optional<QByteArray> journalImage(const DataFolder& folder) {
    int error = 0;
    auto journal = SystemFile::tryOpen(folder.journalFile(), &error, SystemFile::Access::ReadOnly);
    if (!journal) {
        if (error == ENOENT)
            return std::nullopt;
        // A journal the program cannot read names itself; running short of descriptors or memory does not.
        if (error != EACCES && error != EISDIR && error != EPERM)
            throw EInOutError::fromErrno(error);
        throw EInOutError::fromErrno(error).followedBy(
            QStringLiteral("%1 не е дневник на Korvanta, който може да се прочете (папка, тръба, устройство или "
                           "файл без право за четене): махнете го, за да се пише отново.")
                .arg(folder.filePath(journalFileName)));
    }
    QByteArray image(qsizetype(std::min<qint64>(journal->size(), longestJournal)) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < image.size()) {
        const qsizetype count = journal->read(image.data() + filled, image.size() - filled);
        if (count == 0)
            break;
        filled += count;
    }
    image.truncate(filled);
    return image;
}

// The parts of the journal beside the loan file, none when there is none.
std::optional<Parts> journalParts(const DataFolder& folder) {
    const auto image = journalImage(folder);
    if (!image)
        return std::nullopt;
    return readParts(*image);
}

// A file back at its size and last bytes, or removed if there was none.
void putBack(SystemFile& file, const char* name, const Part& part) {
    if (part.size == noFile) {
        SystemFile::remove(name);
        return;
    }
    if (!part.kept.isEmpty())
        file.writeAt(part.kept.constData(), part.kept.size(), part.size - part.kept.size());
    file.truncate(part.size);
    file.flush();
}

// The size and the check of the due dates' file as a write puts it, for its part's first bytes.
QByteArray dueDatesMark(QByteArrayView text) {
    QByteArray mark;
    put(mark, qint64(text.size()));
    put(mark, checkOf(text));
    return mark;
}

// The due dates' file, whole; nothing when there is none, or when it is larger than `most` bytes.
std::optional<QByteArray> dueDatesText(const DataFolder& folder, qsizetype most) {
    const QByteArray name = QFile::encodeName(folder.filePath(dueDatesFileName));
    int error = 0;
    auto file = SystemFile::tryOpen(name.constData(), &error, SystemFile::Access::ReadOnly);
    if (!file) {
        if (error == ENOENT)
            return std::nullopt;
        throw EInOutError::fromErrno(error);
    }
    if (file->size() > most)
        return std::nullopt;
    QByteArray text(qsizetype(file->size()), Qt::Uninitialized);
    text.resize(file->readAt(text.data(), text.size(), 0));
    return text;
}

// Puts the due dates' file back as the part says, under its lock, when it is the very file the write put there.
void putBackDueDates(const DataFolder& folder, const Part& part) {
    const QByteArray name = QFile::encodeName(folder.filePath(dueDatesFileName));
    SystemFile lock = SystemFile::openOrCreateLocked(QFile::encodeName(folder.filePath(dueDatesLockName)).constData(),
                                                     SystemFile::Access::ReadWrite);
    const std::optional<QByteArray> now = dueDatesText(folder, longestJournal);
    if (!now || dueDatesMark(*now) != part.head)
        return; // not yet put in place, or changed since by another writer
    if (part.size == noFile)
        SystemFile::remove(name.constData());
    else
        SystemFile::replaceWhole(name.constData(), part.kept);
}

// Puts both files back as `parts` say, the loan file held under its lock by the caller.
void putBackParts(const DataFolder& folder, SystemFile& loans, const Parts& parts) {
    if (parts.dueDates)
        putBackDueDates(folder, *parts.dueDates);
    if (parts.catalogue) {
        int error = 0;
        auto catalogue = SystemFile::tryOpen(folder.catalogueFile(), &error, SystemFile::Access::ReadWrite);
        if (!catalogue && error != ENOENT)
            throw EInOutError::fromErrno(error);
        if (catalogue) {
            catalogue->lockExclusive();
            if (parts.catalogue->isFor(*catalogue))
                putBack(*catalogue, folder.catalogueFile(), *parts.catalogue);
        }
    }
    if (parts.returns && parts.returns->kept.size() % returnDateEntry == 0 && parts.returns->isFor(loans)) {
        loans.countRewrite();
        for (qsizetype at = 0; at < parts.returns->kept.size(); at += returnDateEntry) {
            qint64 number = 0;
            std::memcpy(&number, parts.returns->kept.constData() + at, sizeof number);
            loans.writeAt(parts.returns->kept.constData() + at + sizeof number, sizeof(TDateTime),
                          number * loanRecordSize + recordLayout::returnDateOffset);
        }
        if (!parts.loans || parts.loans->size != noFile)
            loans.flush();
    }
    if (parts.loans)
        putBack(loans, folder.loanFile(), *parts.loans);
}

} // namespace

std::optional<JournalFound> findJournal(const DataFolder& folder) {
    const std::optional<Parts> parts = journalParts(folder);
    if (!parts)
        return std::nullopt;
    JournalFound found{parts->catalogue.has_value(), false};
    int error = 0;
    if (auto loans = SystemFile::tryOpen(folder.loanFile(), &error, SystemFile::Access::ReadOnly))
        found.fits = parts->loans && parts->loans->fits(*loans);
    return found;
}

bool putBackUnfinishedWrite(const DataFolder& folder) {
    while (journalImage(folder)) {
        // A write that made the loan file and died before its journal was put back may have left no loan
        // file: one is made to be locked, and the put back removes it again.
        SystemFile loans = SystemFile::openOrCreateLocked(folder.loanFile(), SystemFile::Access::ReadWrite);
        const auto image = journalImage(folder); // another process may have put it back meanwhile
        if (!image)
            break;
        const Parts parts = readParts(*image);
        if (parts.loans && !parts.loans->fits(loans)) {
            // Written for another file, or for an earlier state of this one: it is left as it is, and so are
            // the files.
            if (loans.wasCreated())
                SystemFile::remove(folder.loanFile());
            return false;
        }
        putBackParts(folder, loans, parts);
        SystemFile::remove(folder.journalFile());
    }
    return true;
}

namespace {

// Whether a journal stands beside the loan file for it as it is now.
bool journalFits(const DataFolder& folder, SystemFile& loans) {
    const std::optional<Parts> parts = journalParts(folder);
    return parts && parts->loans && parts->loans->fits(loans);
}

} // namespace

bool readAsBeforeUnfinishedWrite(const DataFolder& folder, SystemFile& loans) {
    const std::optional<Parts> parts = journalParts(folder);
    if (!parts || !parts->loans || !parts->loans->fits(loans))
        return false;
    loans.readAsEndingAt(std::max<qint64>(parts->loans->size, 0));
    // The return dates as the put back writes them, in its order.
    if (parts->returns && parts->returns->kept.size() % returnDateEntry == 0 && parts->returns->isFor(loans)) {
        for (qsizetype at = 0; at < parts->returns->kept.size(); at += returnDateEntry) {
            qint64 number = 0;
            std::memcpy(&number, parts->returns->kept.constData() + at, sizeof number);
            loans.readAsHolding(number * loanRecordSize + recordLayout::returnDateOffset,
                                QByteArrayView(parts->returns->kept).sliced(at + sizeof number, sizeof(TDateTime)));
        }
    }
    return true;
}

bool readCatalogueAsBeforeUnfinishedWrite(const DataFolder& folder, SystemFile& catalogue) {
    const std::optional<Parts> parts = journalParts(folder);
    if (!parts || !parts->catalogue || !parts->catalogue->isFor(catalogue))
        return false;
    // Put back only with the loan file it was written for, as the put back does.
    int error = 0;
    auto loans = SystemFile::tryOpen(folder.loanFile(), &error, SystemFile::Access::ReadOnly);
    if (!loans) {
        if (error == ENOENT)
            return false;
        throw EInOutError::fromErrno(error);
    }
    if (!parts->loans->fits(*loans))
        return false;
    const Part& before = *parts->catalogue;
    catalogue.readAsEndingAt(std::max<qint64>(before.size, 0));
    if (!before.kept.isEmpty())
        catalogue.readAsHolding(before.size - before.kept.size(), before.kept);
    return true;
}

SystemFile lockedLoanFile(const DataFolder& folder, bool create) {
    for (;;) {
        putBackUnfinishedWrite(folder);
        std::optional<SystemFile> file;
        if (create) {
            file.emplace(SystemFile::openOrCreateLocked(folder.loanFile(), SystemFile::Access::ReadWrite));
        } else {
            file.emplace(SystemFile::open(folder.loanFile()));
            file->lockExclusive();
        }
        // A write that began and died between the look and the lock is put back before this one; a journal
        // for another file, or another state of this one, is left.
        if (!journalFits(folder, *file))
            return std::move(*file);
    }
}

JournalledWrite::JournalledWrite(const DataFolder& folder, qint64 loans, QByteArrayView firstLoan)
    : m_folder(folder), m_head(firstLoan.first(std::min<qsizetype>(firstLoan.size(), loanRecordSize)).toByteArray()) {
    m_loans = std::make_unique<SystemFile>(lockedLoanFile(folder, true));
    qint64 size = noFile;
    QByteArray kept;
    if (!m_loans->wasCreated()) {
        size = m_loans->size();
        m_start = size / loanRecordSize * loanRecordSize;
        kept.resize(size - m_start);
        kept.resize(m_loans->readAt(kept.data(), kept.size(), m_start));
    }
    m_planned = loans * loanRecordSize;
    m_image = partOf(loansPart, size, m_start + m_planned, m_loans->stamp(), kept, m_head);
    try {
        m_journal = std::make_unique<SystemFile>(
            SystemFile::openOrCreateLocked(folder.journalFile(), SystemFile::Access::ReadWrite));
        m_journal->truncate(0);
        // On disk with its name before the first record is written: a journal the system did not keep
        // would leave nothing to put the files back by.
        m_journal->writeAndFlush(m_image.constData(), m_image.size(), 0);
    } catch (const EInOutError&) {
        // Nothing was written. Under the loan file's lock, with no journal before, the one there is this
        // write's; a loan file made for this write goes too, as there was none. A failure here would only
        // hide the first one.
        try {
            SystemFile::remove(folder.journalFile());
            if (m_loans->wasCreated())
                SystemFile::remove(folder.loanFile());
        } catch (const EInOutError&) {
        }
        throw;
    }
}

JournalledWrite::~JournalledWrite() {
    if (m_finished)
        return;
    try {
        rollBack();
    } catch (const EInOutError&) { // the journal stays: the next writer puts the files back
    }
}

void JournalledWrite::appendLoans(QByteArrayView records) {
    // Past the end the journal names, or other first bytes than it names, a kill would leave the file past
    // what the journal may put back.
    const qsizetype headLeft = std::max<qsizetype>(0, m_head.size() - qsizetype(m_written));
    if (m_written + records.size() > m_planned ||
        (headLeft > 0 &&
         records.first(std::min(headLeft, records.size())) !=
             QByteArrayView(m_head).sliced(m_head.size() - headLeft, std::min(headLeft, records.size()))))
        throw EInOutError(EInOutError::Kind::InputChanged);
    m_attempted = m_written + records.size();
    m_loans->writeAt(records.data(), records.size(), m_start + m_written);
    m_written += records.size();
}

void JournalledWrite::flushLoans() {
    m_loans->flush();
}

void JournalledWrite::writeReturnDates(const std::vector<ReturnDateWrite>& returns) {
    if (returns.empty())
        return;
    if (qsizetype(returns.size()) > mostReturnDates)
        throw EInOutError(EInOutError::Kind::OutOfMemory, ENOMEM);
    QByteArray kept;
    kept.reserve(qsizetype(returns.size()) * returnDateEntry);
    for (const ReturnDateWrite& stamp : returns) {
        TLoanRecord before;
        before.setReturnDate(stamp.before);
        const qint64 number = stamp.number;
        kept.append(reinterpret_cast<const char*>(&number), sizeof number);
        kept.append(before.data() + recordLayout::returnDateOffset, sizeof(TDateTime));
    }
    const QByteArray part = partOf(returnsPart, kept.size(), noEnd, m_loans->stamp(), kept, {});
    m_journal->writeAt(part.constData(), part.size(), m_image.size());
    m_journal->flush();
    m_image += part;
    m_loans->countRewrite();
    for (const ReturnDateWrite& stamp : returns) {
        TLoanRecord date;
        date.setReturnDate(stamp.returnDate);
        m_loans->writeAt(date.data() + recordLayout::returnDateOffset, sizeof(TDateTime),
                         stamp.number * loanRecordSize + recordLayout::returnDateOffset);
    }
}

FileStamp JournalledWrite::loanFileStamp() const {
    return m_loans->stamp();
}

bool JournalledWrite::madeTheLoanFile() const {
    return m_loans->wasCreated();
}

void JournalledWrite::beforeCatalogue(SystemFile& catalogue, bool created, qint64 tailBytes) {
    qint64 size = noFile;
    QByteArray kept;
    if (!created) {
        size = catalogue.size();
        const qint64 start = std::max<qint64>(0, size - tailBytes);
        kept.resize(size - start);
        kept.resize(catalogue.readAt(kept.data(), kept.size(), start));
    }
    const QByteArray part = partOf(cataloguePart, size, noEnd, catalogue.stamp(), kept, {});
    m_journal->writeAt(part.constData(), part.size(), m_image.size());
    m_journal->flush();
    m_image += part;
}

void JournalledWrite::beforeDueDates(QByteArrayView after) {
    // The old file and the new one's mark within what a journal may hold.
    const qsizetype room = longestJournal - m_image.size() - 4096;
    const QByteArray name = QFile::encodeName(m_folder.filePath(dueDatesFileName));
    const bool there = SystemFile::kindOf(name.constData()) != SystemFile::Kind::Missing;
    const std::optional<QByteArray> before = there ? dueDatesText(m_folder, room) : std::nullopt;
    if (after.size() > room || (there && !before))
        return;
    const QByteArray part = partOf(dueDatesPart, before ? before->size() : noFile, noEnd, FileStamp{},
                                   before ? QByteArrayView(*before) : QByteArrayView(), dueDatesMark(after));
    m_journal->writeAt(part.constData(), part.size(), m_image.size());
    m_journal->flush();
    m_image += part;
}

void JournalledWrite::commit() {
    SystemFile::remove(m_folder.journalFile());
    m_finished = true;
}

void JournalledWrite::rollBack() {
    putBackParts(m_folder, *m_loans, readParts(m_image));
    SystemFile::remove(m_folder.journalFile());
    m_finished = true;
}

EInOutError JournalledWrite::failed(const EInOutError& failure) {
    try {
        rollBack();
        return failure;
    } catch (const EInOutError& alsoFailed) {
        return failure.followedBy(
            QStringLiteral("Файлът със заемите не е върнат както беше (%1): в него може да има до %2 от новите "
                           "заеми; дневникът %3 до него го връща при следващия запис или проверка.")
                .arg(alsoFailed.text())
                .arg((m_attempted + loanRecordSize - 1) / loanRecordSize)
                .arg(QLatin1String(journalFileName)));
    }
}
