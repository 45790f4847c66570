#include "store/exchange/Merge.h"

#include "store/exchange/Export.h"
#include "store/exchange/LoanLine.h"
#include "store/exchange/Output.h"
#include "store/files/DueDates.h"
#include "store/files/IoError.h"
#include "store/files/Journal.h"
#include "store/files/LoanFile.h"
#include "store/files/LoanWrites.h"
#include "store/scan/Scan.h"
#include "store/text/OneLine.h"
#include "store/text/TextLower.h"
#include "store/text/TextNumbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>

namespace {

// Every field but the return date, as the program reads it: the texts by their length, the direction byte
// and the loan date's eight bytes.
bool sameLoan(const LoanRecordView& a, const LoanRecordView& b) {
    return a.personName() == b.personName() && a.phone() == b.phone() && a.title() == b.title() &&
           a.kind() == b.kind() && a.lentByte() == b.lentByte() &&
           std::memcmp(a.image() + recordLayout::loanDateOffset, b.image() + recordLayout::loanDateOffset,
                       sizeof(TDateTime)) == 0;
}

// Both open (0, as a reader takes a date equal to 0), or both returned with the same eight bytes.
bool sameReturn(const LoanRecordView& a, const LoanRecordView& b) {
    if (!a.isReturned() || !b.isReturned())
        return a.isReturned() == b.isReturned();
    return std::memcmp(a.image() + recordLayout::returnDateOffset, b.image() + recordLayout::returnDateOffset,
                       sizeof(TDateTime)) == 0;
}

// A hash of what `sameLoan` compares.
quint64 loanHash(const LoanRecordView& loan) {
    std::array<char, loanRecordSize> key;
    qsizetype used = 0;
    for (const QByteArrayView text : {loan.personName(), loan.phone(), loan.title(), loan.kind()}) {
        key[size_t(used++)] = char(text.size());
        std::memcpy(key.data() + used, text.data(), size_t(text.size()));
        used += text.size();
    }
    key[size_t(used++)] = char(loan.lentByte());
    std::memcpy(key.data() + used, loan.image() + recordLayout::loanDateOffset, sizeof(TDateTime));
    used += qsizetype(sizeof(TDateTime));
    return TextNumbers::hashOf(QByteArrayView(key.data(), used));
}

// A loan not met at the same place in the other copy: found again by its hash, then compared whole.
struct Loose {
    quint64 hash;
    RecordNumber number;
    bool operator<(const Loose& other) const { return hash != other.hash ? hash < other.hash : number < other.number; }
};

struct Found {
    std::vector<Loose> here;
    std::vector<Loose> there;
    std::vector<ReturnTaken> taken;
    std::vector<ReturnDiffers> differences;
    // The loans paired away from their places: (the number there, the number here).
    std::vector<std::pair<RecordNumber, RecordNumber>> pairedAway;

    // One loan in both copies: what its return dates ask for.
    void settle(const LoanRecordView& mine, RecordNumber hereNumber, const LoanRecordView& theirs,
                RecordNumber thereNumber) {
        if (sameReturn(mine, theirs))
            return;
        if (!mine.isReturned())
            taken.push_back({hereNumber, thereNumber, TLoanRecord(mine), theirs.returnDate()});
        else
            differences.push_back({hereNumber, thereNumber, TLoanRecord(mine), theirs.returnDate()});
    }
};

void counted(MergeWatch* watch, qint64 records) {
    if (!watch)
        return;
    watch->recordsRead += records;
    if (watch->afterEachRun)
        watch->afterEachRun();
    if (watch->cancelled)
        throw MergeCancelled();
}

// Both files open under their shared locks.
struct OpenCopies {
    std::optional<SystemFile> here;
    SystemFile there;
    qint64 hereRecords = 0;
    qint64 thereRecords = 0;
};

// Records `first` to `last` of both copies, compared at the same places; the rest of either is loose.
void compareInPlace(OpenCopies& files, RecordNumber first, RecordNumber last, Found& found, MergeWatch* watch) {
    std::vector<char> theirs(size_t(recordsPerRead * loanRecordSize));
    scanRecordsInRuns(*files.here, first, last, [&](const char* records, qsizetype count, RecordNumber start) {
        const qsizetype bytes = count * loanRecordSize;
        if (files.there.readAt(theirs.data(), bytes, start * loanRecordSize) != bytes)
            throw CopyChangedMeanwhile{false};
        for (qsizetype i = 0; i < count; ++i) {
            const char* mineImage = records + i * loanRecordSize;
            const char* theirImage = theirs.data() + i * loanRecordSize;
            if (std::memcmp(mineImage, theirImage, size_t(loanRecordSize)) == 0)
                continue;
            const LoanRecordView mine(mineImage);
            const LoanRecordView their(theirImage);
            if (sameLoan(mine, their)) {
                found.settle(mine, start + i, their, start + i);
            } else {
                found.here.push_back({loanHash(mine), start + i});
                found.there.push_back({loanHash(their), start + i});
            }
        }
        counted(watch, 2 * count);
        return true;
    });
}

void hashLoose(SystemFile& file, RecordNumber first, RecordNumber last, std::vector<Loose>& loose, MergeWatch* watch) {
    scanRecordsInRuns(file, first, last, [&](const char* records, qsizetype count, RecordNumber start) {
        for (qsizetype i = 0; i < count; ++i)
            loose.push_back({loanHash(LoanRecordView(records + i * loanRecordSize)), start + i});
        counted(watch, count);
        return true;
    });
}

// The records both copies hold at the same places are compared on the cores, a part each; the joins keep
// file order.
Found compareCopies(OpenCopies& files, MergeWatch* watch) {
    const RecordNumber common = std::min(files.hereRecords, files.thereRecords);
    std::vector<Found> ofPart = workInParts<Found>(common, [&](Found& part, RecordNumber first, RecordNumber last) {
        compareInPlace(files, first, last, part, watch);
    });
    Found found;
    for (Found& part : ofPart) {
        for (auto* list : {&found.here, &found.there}) {
            std::vector<Loose>& from = list == &found.here ? part.here : part.there;
            list->insert(list->end(), from.begin(), from.end());
        }
        found.taken.insert(found.taken.end(), part.taken.begin(), part.taken.end());
        found.differences.insert(found.differences.end(), part.differences.begin(), part.differences.end());
    }
    if (files.here)
        hashLoose(*files.here, common, files.hereRecords, found.here, watch);
    hashLoose(files.there, common, files.thereRecords, found.there, watch);
    return found;
}

TLoanRecord recordOf(SystemFile& file, RecordNumber number, bool here) {
    std::optional<TLoanRecord> record = readRecord(file, number);
    if (!record)
        throw CopyChangedMeanwhile{here};
    return *record;
}

// What `sameReturn` compares: open, or the eight bytes of a return date.
quint64 returnKey(const LoanRecordView& loan) {
    quint64 bits = 0;
    if (loan.isReturned())
        std::memcpy(&bits, loan.image() + recordLayout::returnDateOffset, sizeof bits);
    return bits; // a date of 0 has the bits of 0 or -0, and reads as open either way
}

// Loose loans of one hash in both copies, compared whole: each loan of the other copy is paired with one
// here of the same fields, first one with the same return, then in file order; those left are added. Each
// member is read once to be compared, and those whose returns differ once more; memory: a few bytes a member
// and a record for each set of equal fields (one, but for a collision of hashes).
void pairLoose(OpenCopies& files, const Loose* mine, qsizetype mineCount, const Loose* theirs, qsizetype theirCount,
               Found& found, std::vector<RecordNumber>& added) {
    struct Member {
        RecordNumber number;
        quint64 returnKey;
        size_t kind; // which set of equal fields
        bool paired = false;
    };
    std::vector<TLoanRecord> kinds;
    const auto kindOf = [&kinds](const LoanRecordView& loan) {
        for (size_t kind = 0; kind < kinds.size(); ++kind) {
            if (sameLoan(kinds[kind].view(), loan))
                return kind;
        }
        kinds.emplace_back(loan);
        return kinds.size() - 1;
    };
    const auto membersOf = [&](SystemFile& file, const Loose* loose, qsizetype count, bool here) {
        std::vector<Member> members;
        members.reserve(size_t(count));
        for (qsizetype i = 0; i < count; ++i) {
            const TLoanRecord loan = recordOf(file, loose[i].number, here);
            members.push_back({loose[i].number, returnKey(loan.view()), kindOf(loan.view())});
        }
        return members;
    };
    std::vector<Member> here = membersOf(*files.here, mine, mineCount, true);
    std::vector<Member> there = membersOf(files.there, theirs, theirCount, false);
    // First the pairs that need nothing: the same fields and the same return, in file order.
    std::map<std::pair<size_t, quint64>, std::vector<size_t>> waiting; // here's members, last first
    for (size_t at = here.size(); at-- > 0;)
        waiting[{here[at].kind, here[at].returnKey}].push_back(at);
    for (Member& their : there) {
        const auto same = waiting.find({their.kind, their.returnKey});
        if (same == waiting.end() || same->second.empty())
            continue;
        here[same->second.back()].paired = their.paired = true;
        found.pairedAway.push_back({their.number, here[same->second.back()].number});
        same->second.pop_back();
    }
    // Then those whose returns differ, in file order; the other copy's loans left over are added.
    std::map<size_t, size_t> nextHere; // by kind, the first of here's members not looked at yet
    for (Member& their : there) {
        if (their.paired)
            continue;
        size_t& next = nextHere[their.kind];
        while (next < here.size() && (here[next].paired || here[next].kind != their.kind))
            ++next;
        if (next == here.size()) {
            added.push_back(their.number);
            continue;
        }
        here[next].paired = their.paired = true;
        found.pairedAway.push_back({their.number, here[next].number});
        const TLoanRecord mineLoan = recordOf(*files.here, here[next].number, true);
        const TLoanRecord theirLoan = recordOf(files.there, their.number, false);
        found.settle(mineLoan.view(), here[next].number, theirLoan.view(), their.number);
    }
}

// The other copy's loans the plan adds, read again in runs of consecutive records.
void readAdded(SystemFile& there, const std::vector<RecordNumber>& numbers, QByteArray& records) {
    records.reserve(qsizetype(numbers.size()) * loanRecordSize);
    for (size_t at = 0; at < numbers.size();) {
        size_t end = at + 1;
        while (end < numbers.size() && numbers[end] == numbers[end - 1] + 1)
            ++end;
        const qsizetype before = records.size();
        scanRecordsInRuns(there, numbers[at], numbers[end - 1] + 1,
                          [&](const char* run, qsizetype count, RecordNumber) {
                              records.append(run, count * loanRecordSize);
                              return true;
                          });
        if (records.size() - before != qsizetype(end - at) * loanRecordSize)
            throw CopyChangedMeanwhile{false};
        at = end;
    }
}

// The file `name` names now: which file, its size and its last change; nothing when there is none.
std::optional<FileStamp> stampNamed(const char* name) {
    int ignored = 0;
    const auto file = SystemFile::tryOpen(name, &ignored, SystemFile::Access::ReadOnly);
    return file ? std::optional(file->stamp()) : std::nullopt;
}

QString shownPath(const QString& path) {
    return oneLine(QStringLiteral("„%1“").arg(path));
}

// The entries this copy's catalogue holds as the program reads them, though not as a save writes them: a line
// without "|" reads as an empty title and the line as its kind, the entry a save would write as "|" and the
// line. Such an entry of the other copy is no new title, or merging back and forth would add it again.
std::vector<CatalogueEntry> withoutEntriesReadAlike(const DataFolder& here, std::vector<CatalogueEntry> missing) {
    if (std::none_of(missing.begin(), missing.end(), [](const CatalogueEntry& entry) { return entry.title.isEmpty(); }))
        return missing;
    QSet<QByteArray> kinds; // the lines without "|", in small letters
    readCatalogueLines(here, longestEntryLine, [&](const CatalogueLine& line) {
        if (!line.barBeyond && line.length <= longestEntryLine && !line.kept.contains('|'))
            kinds.insert(TextLower(line.kept));
    });
    std::erase_if(missing, [&](const CatalogueEntry& entry) {
        return entry.title.isEmpty() && kinds.contains(TextLower(entry.kind));
    });
    return missing;
}

// The other copy's catalogue, where it has one, is read, never passed over as if it had none: a name that
// is no file (a pipe, a folder, a link to nothing) or a file that cannot be read is refused.
void refuseUnreadableCatalogue(const DataFolder& there) {
    const QString name = there.filePath(catalogueFileName);
    const QFileInfo catalogue(name);
    if (!catalogue.exists() && !catalogue.isSymLink())
        return;
    if (!catalogue.isFile())
        throw MergeRefused{QStringLiteral("%1 не е обикновен файл").arg(shownPath(name))};
    int error = 0;
    if (!SystemFile::tryOpen(there.catalogueFile(), &error, SystemFile::Access::ReadOnly))
        throw MergeRefused{
            QStringLiteral("не мога да прочета %1: %2").arg(shownPath(name), EInOutError::fromErrno(error).text())};
}

// The due dates the other copy has, for the loans this copy holds or the plan adds: taken where this copy has
// none for the loan, listed where it has another day.
void planDueDates(const DataFolder& here, const OtherCopy& other, OpenCopies& files,
                  std::vector<std::pair<RecordNumber, RecordNumber>>& pairedAway, MergePlan& plan) {
    const DataFolder thereFolder(other.folder);
    const QByteArray dueName = QFile::encodeName(thereFolder.filePath(dueDatesFileName));
    DueDates mine;
    DueDates theirs;
    try {
        mine = readDueDates(here);
        const auto before = stampNamed(dueName.constData());
        theirs = readDueDates(thereFolder);
        if (stampNamed(dueName.constData()) != before)
            throw CopyChangedMeanwhile{false};
    } catch (const DueDatesRefused& refused) {
        throw MergeRefused{refused.text()};
    }
    if (theirs.entries().empty())
        return;
    std::sort(pairedAway.begin(), pairedAway.end());
    const RecordNumber common = std::min(files.hereRecords, files.thereRecords);
    for (const DueEntry& entry : theirs.entries()) {
        if (entry.record < 0 || entry.record >= files.thereRecords)
            continue;
        const TLoanRecord theirLoan = recordOf(files.there, entry.record, false);
        if (!entry.fits(theirLoan.view(), entry.record))
            continue; // it applies to nothing there
        // Where the loan is here: added at the end, paired away from its place, or at its place.
        RecordNumber number = -1;
        const auto added = std::lower_bound(plan.addedFrom.begin(), plan.addedFrom.end(), entry.record);
        if (added != plan.addedFrom.end() && *added == entry.record) {
            number = plan.hereRecords + (added - plan.addedFrom.begin());
        } else {
            const auto away = std::lower_bound(pairedAway.begin(), pairedAway.end(),
                                               std::pair<RecordNumber, RecordNumber>{entry.record, -1});
            if (away != pairedAway.end() && away->first == entry.record)
                number = away->second;
            else if (entry.record < common)
                number = entry.record;
        }
        if (number < 0)
            continue;
        // The same loan here has the same fingerprint: an entry of this copy for its record fits it when equal.
        const DueEntry* own = mine.entryAt(number);
        if (own && own->fingerprint == entry.fingerprint) {
            if (own->due != entry.due)
                plan.duesDiffering.push_back({number, theirLoan, own->due, entry.due});
            continue;
        }
        plan.duesTaken.push_back({number, theirLoan, entry.due});
    }
    const auto byHere = [](const auto& a, const auto& b) { return a.here < b.here; };
    std::sort(plan.duesTaken.begin(), plan.duesTaken.end(), byHere);
    std::sort(plan.duesDiffering.begin(), plan.duesDiffering.end(), byHere);
}

} // namespace

OtherCopy otherCopyAt(const QString& path, const DataFolder& here) {
    const QFileInfo given(path);
    if (!given.exists())
        throw MergeRefused{QStringLiteral("няма такъв файл или папка: %1").arg(shownPath(path))};
    OtherCopy copy;
    if (given.isDir()) {
        copy.folder = path;
        copy.loanFile = QDir(path).filePath(QLatin1String(loanFileName));
        // The data folder under another name (a link, a bind mount), or a folder of links to its files.
        if (isDataFile(copy.loanFile, here) || isDataFile(QDir(path).filePath(QLatin1String(catalogueFileName)), here))
            throw MergeRefused{QStringLiteral("%1 е папката с данните на програмата или води до файловете й; "
                                              "изберете другото копие")
                                   .arg(shownPath(path))};
        if (!QFileInfo(copy.loanFile).exists())
            throw MergeRefused{QStringLiteral("в %1 няма %2").arg(shownPath(path), QLatin1String(loanFileName))};
    } else {
        copy.loanFile = path;
        copy.folder = given.absolutePath();
        if (isDataFile(path, here))
            throw MergeRefused{QStringLiteral("%1 е файл с данни на програмата; изберете файла на другото копие")
                                   .arg(shownPath(path))};
    }
    // A pipe or a device would hold the reading, or never end it.
    if (const QFileInfo loans(copy.loanFile); !loans.isFile())
        throw MergeRefused{QStringLiteral("%1 не е обикновен файл").arg(shownPath(copy.loanFile))};
    // A conflict copy beside the data files has this copy's own catalogue beside it.
    copy.hasOwnFiles = !isDataFile(QDir(copy.folder).filePath(QLatin1String(catalogueFileName)), here);
    return copy;
}

MergePlan planMerge(const DataFolder& here, const OtherCopy& other, MergeWatch* watch) {
    MergePlan plan;
    plan.other = other;
    const QByteArray thereName = QFile::encodeName(other.loanFile);
    // This copy may have no loan file yet; one that is there must be read. Each copy is read as it was before
    // a write of its own that died, as its journal says, for its next writer puts that back: the other copy's
    // half write is never taken, nor this copy's planned over.
    OpenCopies files{openLockedForReading(here, OpenMode::CheckedIfThere),
                     SystemFile::open(thereName.constData(), SystemFile::Access::ReadOnly)};
    if (files.here)
        plan.hereStamp = files.here->stamp();
    files.there.lockShared();
    readAsBeforeUnfinishedWrite(DataFolder(other.folder), files.there);
    const FileStamp thereStamp = files.there.stamp();
    const qint64 thereSize = files.there.size();
    if (files.here && thereStamp.device == plan.hereStamp.device && thereStamp.inode == plan.hereStamp.inode)
        throw MergeRefused{QStringLiteral("%1 е файлът със заемите на програмата").arg(shownPath(other.loanFile))};
    if (thereSize % loanRecordSize != 0)
        throw MergeRefused{QStringLiteral("%1 завършва с непълен запис (%2 байта след последния цял): "
                                          "копието е непълно; нищо не е записано")
                               .arg(shownPath(other.loanFile))
                               .arg(thereSize % loanRecordSize)};
    // A partial record at the end of this copy is written over by the append, as a save writes over it.
    files.hereRecords = files.here ? files.here->size() / loanRecordSize : 0;
    files.thereRecords = thereSize / loanRecordSize;
    plan.hereRecords = files.hereRecords;
    plan.thereRecords = files.thereRecords;
    if (watch)
        watch->recordsToRead = files.hereRecords + files.thereRecords;

    Found found = compareCopies(files, watch);
    std::sort(found.here.begin(), found.here.end());
    std::sort(found.there.begin(), found.there.end());
    std::vector<RecordNumber> added;
    size_t mine = 0;
    for (size_t their = 0; their < found.there.size();) {
        const quint64 hash = found.there[their].hash;
        size_t theirEnd = their;
        while (theirEnd < found.there.size() && found.there[theirEnd].hash == hash)
            ++theirEnd;
        while (mine < found.here.size() && found.here[mine].hash < hash)
            ++mine;
        size_t mineEnd = mine;
        while (mineEnd < found.here.size() && found.here[mineEnd].hash == hash)
            ++mineEnd;
        if (mine == mineEnd) {
            for (size_t at = their; at < theirEnd; ++at)
                added.push_back(found.there[at].number);
        } else {
            pairLoose(files, found.here.data() + mine, qsizetype(mineEnd - mine), found.there.data() + their,
                      qsizetype(theirEnd - their), found, added);
        }
        their = theirEnd;
        mine = mineEnd;
        if (watch && watch->cancelled)
            throw MergeCancelled();
    }
    found.here = {};
    found.there = {};
    std::sort(added.begin(), added.end());
    readAdded(files.there, added, plan.added);
    plan.addedFrom = std::move(added);
    const auto byHere = [](const auto& a, const auto& b) { return a.here < b.here; };
    std::sort(found.taken.begin(), found.taken.end(), byHere);
    std::sort(found.differences.begin(), found.differences.end(), byHere);
    plan.taken = std::move(found.taken);
    plan.differences = std::move(found.differences);

    if (other.hasOwnFiles) {
        planDueDates(here, other, files, found.pairedAway, plan);
        const DataFolder thereFolder(other.folder);
        refuseUnreadableCatalogue(thereFolder);
        const auto before = stampNamed(thereFolder.catalogueFile());
        plan.otherCatalogue = loadCatalogue(thereFolder);
        if (stampNamed(thereFolder.catalogueFile()) != before)
            throw CopyChangedMeanwhile{false};
        std::vector<CatalogueEntry> entries;
        entries.reserve(plan.otherCatalogue.size());
        for (size_t line = 0; line < plan.otherCatalogue.size(); ++line)
            entries.push_back(plan.otherCatalogue.entry(line));
        plan.newTitles = withoutEntriesReadAlike(here, entriesMissing(here, entries));
    }
    // What was read is the other copy as it stands, from its first byte to its last.
    if (files.there.stamp() != thereStamp || stampNamed(thereName.constData()) != thereStamp)
        throw CopyChangedMeanwhile{false};
    return plan;
}

QByteArray mergePreview(const MergePlan& plan, qint64 mostLines) {
    Output text(nullptr, Output::Writing::WhenAsked);
    writeMergePreview(text, plan, mostLines);
    return text.written().toByteArray();
}

void writeMergePreview(Output& text, const MergePlan& plan, qint64 mostLines) {
    qint64 lent = 0;
    for (qint64 at = 0; at < plan.addedCount(); ++at)
        lent += LoanRecordView(plan.added.constData() + at * loanRecordSize).isLent(true) ? 1 : 0;
    text.utf8("Сливане с ").utf8(shownPath(plan.other.loanFile).toUtf8()).utf8(" (заеми там ");
    text.number(plan.thereRecords).utf8(", тук ").number(plan.hereRecords).utf8(")\n");
    if (!plan.writesAnything() && !plan.hasDifferences()) {
        text.utf8("Нищо за сливане: тук вече е всичко от другото копие.\n");
        return;
    }
    text.utf8("Заеми за добавяне: ").number(plan.addedCount()).utf8(" (дадени ").number(lent);
    text.utf8(", взети ").number(plan.addedCount() - lent).utf8("); връщания за отбелязване: ");
    text.number(qint64(plan.taken.size())).utf8("; разлики: ").number(qint64(plan.differences.size()));
    text.utf8("; нови заглавия в каталога: ").number(qint64(plan.newTitles.size()));
    if (!plan.duesTaken.empty() || !plan.duesDiffering.empty()) {
        text.utf8("; срокове за вземане: ").number(qint64(plan.duesTaken.size()));
        text.utf8("; различни срокове: ").number(qint64(plan.duesDiffering.size()));
    }
    text.utf8("\n");

    // Person by person, in the order first met: the loans added, the returns taken, then the due dates.
    enum class Line { Added, Return, Due };
    TextNumbers people;
    std::vector<std::vector<std::pair<Line, size_t>>> linesOf;
    const auto personOf = [&](QByteArrayView name) -> std::vector<std::pair<Line, size_t>>& {
        const size_t hash = TextNumbers::hashOf(name);
        std::optional<quint32> person = people.find(name, hash);
        if (!person) {
            person = people.add(name, hash);
            linesOf.emplace_back();
        }
        return linesOf[*person];
    };
    for (qint64 at = 0; at < plan.addedCount(); ++at)
        personOf(LoanRecordView(plan.added.constData() + at * loanRecordSize).personName())
            .push_back({Line::Added, size_t(at)});
    for (size_t at = 0; at < plan.taken.size(); ++at)
        personOf(plan.taken[at].loan.view().personName()).push_back({Line::Return, at});
    for (size_t at = 0; at < plan.duesTaken.size(); ++at)
        personOf(plan.duesTaken[at].loan.view().personName()).push_back({Line::Due, at});
    const auto describe = [&](const LoanRecordView& loan) {
        text.day(loan.loanDate()).utf8(loan.isLent(true) ? " дадено: " : " взето: ").shown(loan.title());
        text.utf8(" [").shown(loan.kind()).utf8("]");
    };
    qint64 lines = 0;
    qint64 notShown = 0;
    for (quint32 person = 0; person < people.size(); ++person) {
        if (lines >= mostLines) {
            notShown += qint64(linesOf[person].size());
            continue;
        }
        text.shown(people.text(person)).utf8(":\n");
        for (const auto& [kind, index] : linesOf[person]) {
            if (lines++ >= mostLines) {
                ++notShown;
                continue;
            }
            if (kind == Line::Added) {
                const LoanRecordView loan(plan.added.constData() + qsizetype(index) * loanRecordSize);
                text.utf8("  добавя се: ");
                describe(loan);
                if (loan.isReturned())
                    text.utf8(", върнат ").day(loan.returnDate());
            } else if (kind == Line::Return) {
                const ReturnTaken& taken = plan.taken[index];
                text.utf8("  връща се (#").number(taken.here).utf8("): ");
                describe(taken.loan.view());
                text.utf8(", върнат там на ").day(taken.returnDate);
            } else {
                const DueTaken& due = plan.duesTaken[index];
                text.utf8("  срок (#").number(due.here).utf8("): ");
                describe(due.loan.view());
                text.utf8(", до ").utf8(due.due.toString(QStringLiteral("dd.MM.yyyy")).toUtf8());
            }
            text.utf8("\n");
        }
    }
    if (notShown > 0)
        text.utf8("  … и още ").number(notShown).utf8("\n");
    // A loan listed by its line, with at most `mostLines` lines of a list, the rest counted.
    const auto listed = [&](const char* heading, const auto& items, const auto& after) {
        if (items.empty())
            return;
        text.utf8(heading);
        qint64 shown = 0;
        for (const auto& item : items) {
            if (shown++ >= mostLines)
                continue;
            text.utf8("  ");
            describeLoan(text, item.loan.view(), LoanLine{.record = item.here});
            after(item);
            text.utf8("\n");
        }
        if (shown > mostLines)
            text.utf8("  … и още ").number(shown - mostLines).utf8("\n");
    };
    listed("Разлики (тук остава както е):\n", plan.differences, [&](const ReturnDiffers& differs) {
        text.utf8(": върнат тук на ").day(differs.loan.view().returnDate());
        if (differs.thereReturnDate == 0)
            text.utf8(", отворен там");
        else
            text.utf8(", там на ").day(differs.thereReturnDate);
    });
    listed("Различни срокове (тук остава както е):\n", plan.duesDiffering, [&](const DueDiffers& differs) {
        text.utf8(": срок тук ").utf8(differs.hereDue.toString(QStringLiteral("dd.MM.yyyy")).toUtf8());
        text.utf8(", там ").utf8(differs.thereDue.toString(QStringLiteral("dd.MM.yyyy")).toUtf8());
    });
}

MergeWritten writeMerge(const DataFolder& here, const MergePlan& plan) {
    // A write of many loans that a kill left unfinished is put back first, as every writer puts it back; the
    // plan read the file as that write left it, and is read again.
    if (const std::optional<JournalFound> journal = findJournal(here); journal && journal->fits) {
        putBackUnfinishedWrite(here);
        throw CopyChangedMeanwhile{true};
    }
    MergeWritten written;
    std::vector<ReturnDateWrite> returns;
    returns.reserve(plan.taken.size());
    for (const ReturnTaken& taken : plan.taken)
        returns.push_back({taken.here, taken.returnDate, taken.loan.view().returnDate()});
    // What is on disk already, for a step after it that fails.
    const auto writtenSoFar = [&written] {
        QStringList parts;
        if (written.loans > 0 || written.returns > 0)
            parts << QStringLiteral("заемите (%1) и връщанията (%2)").arg(written.loans).arg(written.returns);
        if (written.titles > 0)
            parts << QStringLiteral("заглавията (%1)").arg(written.titles);
        return parts.join(QStringLiteral(" и "));
    };
    // The due dates taken, `within` the journalled write when there is one; what failed says what is written.
    const auto takeDueDates = [&](JournalledWrite* within) {
        try {
            changeDueDates(
                here,
                [&](DueDates& dates) {
                    written.dues = 0;
                    for (const DueTaken& taken : plan.duesTaken) {
                        const quint64 fingerprint = loanFingerprint(taken.loan.view());
                        const DueEntry* own = dates.entryAt(taken.here);
                        if (own && own->fingerprint == fingerprint)
                            continue; // given a day here meanwhile: that day stays
                        dates.set(DueEntry{taken.here, fingerprint, taken.due});
                        ++written.dues;
                    }
                },
                within);
        } catch (const EInOutError& failure) {
            written.dues = 0;
            if (within)
                within->commit();
            if (writtenSoFar().isEmpty())
                throw;
            throw failure.followedBy(QStringLiteral("Записани са %1; сроковете не са.").arg(writtenSoFar()));
        } catch (const DueDatesRefused& refused) {
            written.dues = 0;
            if (within)
                within->commit();
            throw MergeRefused{refused.text() +
                               (writtenSoFar().isEmpty()
                                    ? QString()
                                    : QStringLiteral(" Записани са %1; сроковете не са.").arg(writtenSoFar()))};
        }
    };
    std::optional<JournalledWrite> write;
    if (!plan.added.isEmpty() || !returns.empty()) {
        // The loans, their return dates and the catalogue's lines are one step, even for a kill halfway.
        write.emplace(here, plan.added.size() / loanRecordSize,
                      QByteArrayView(plan.added).first(std::min<qsizetype>(plan.added.size(), loanRecordSize)));
        const bool asRead = plan.hereStamp.size < 0
                                ? write->madeTheLoanFile()
                                : !write->madeTheLoanFile() && write->loanFileStamp() == plan.hereStamp;
        if (!asRead) {
            write->rollBack();
            throw CopyChangedMeanwhile{true};
        }
        try {
            constexpr qsizetype recordsAPiece = 8192;
            for (qsizetype at = 0; at < plan.added.size(); at += recordsAPiece * loanRecordSize)
                write->appendLoans(QByteArrayView(plan.added)
                                       .sliced(at, std::min(recordsAPiece * loanRecordSize, plan.added.size() - at)));
            write->writeReturnDates(returns);
            write->flushLoans();
            written.loans = plan.addedCount();
            written.returns = qint64(returns.size());
            if (!plan.newTitles.empty()) {
                try {
                    written.titles = addCatalogueEntries(here, plan.newTitles, &*write);
                } catch (const EInOutError& failure) {
                    // The catalogue is cut back by its own append: the loans and dates stay, and the message
                    // says so.
                    write->commit();
                    throw failure.followedBy(QStringLiteral("Заемите (%1) и връщанията (%2) са записани; "
                                                            "заглавията не са добавени в каталога, нито сроковете.")
                                                 .arg(written.loans)
                                                 .arg(written.returns));
                }
            }
            // A kill from here to the journal's removal puts the due dates back with the rest.
            if (!plan.duesTaken.empty())
                takeDueDates(&*write);
            write->commit();
        } catch (const EInOutError& failure) {
            if (!write->isFinished())
                throw write->failed(failure);
            throw;
        }
    } else {
        if (!plan.newTitles.empty())
            written.titles = addCatalogueEntries(here, plan.newTitles);
        if (!plan.duesTaken.empty())
            takeDueDates(nullptr);
    }
    return written;
}

QString mergedText(const MergeWritten& written) {
    QString text = QStringLiteral("Слято: добавени заеми %1, отбелязани връщания %2, нови заглавия в каталога %3")
                       .arg(written.loans)
                       .arg(written.returns)
                       .arg(written.titles);
    if (written.dues > 0)
        text += QStringLiteral(", взети срокове %1").arg(written.dues);
    return text + QLatin1Char('.');
}
