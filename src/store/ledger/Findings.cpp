#include "store/ledger/Findings.h"

#include "store/files/Catalogue.h"
#include "store/files/DueDates.h"
#include "store/files/IoError.h"
#include "store/files/Journal.h"
#include "store/files/LoanFile.h"
#include "store/files/OwnThread.h"
#include "store/scan/Scan.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <future>
#include <iterator>

namespace {

struct NamedField {
    const char* name;
    recordLayout::TextField field;
};

constexpr NamedField textFields[] = {{"името", recordLayout::personName},
                                     {"телефона", recordLayout::phone},
                                     {"заглавието", recordLayout::title},
                                     {"вида", recordLayout::kind}};

// A date as a record holds it, where 0 stands for no date: whether it is a date, or no date at all.
bool isCalendarDate(TDateTime value) {
    return value == 0 || isCalendarValue(value);
}

// What is checked, each a kind of finding; of each kind the first ones in file order are listed, and those
// past them counted: a file of any size gives findings of a size bounded.
enum class Kind { ZeroBytes, NoName, TooLong, Direction, LoanDate, ReturnDate, ReturnedFirst, NoBar, LoneLineFeed };
constexpr size_t kinds = 9;
constexpr qint64 listedOfAKind = 10000;
// How the count of those past the listed names the kind.
constexpr const char* kindWords[kinds] = {"записът е само нулеви байтове: недописан запис",
                                          "името е празно",
                                          "дължина на текст, по-голяма от полето му",
                                          "посоката е нито 0, нито 1",
                                          "датата на заема не е календарна дата",
                                          "датата на връщане не е календарна дата",
                                          "върнат е преди да бъде даден",
                                          "редът няма \"|\": цялият е вид, без заглавие",
                                          "LF без CR: програмата го чете като част от реда"};

struct Noted {
    Kind kind;
    qint64 where;
    QString what; // none where the kind's words say it all
};

// The findings of one file taken in file order: of each kind the first listed, the rest counted.
class Listed {
public:
    void add(Noted&& noted) {
        const size_t kind = size_t(noted.kind);
        if (m_listedOf[kind] == listedOfAKind) {
            ++m_moreOf[kind];
            return;
        }
        ++m_listedOf[kind];
        m_listed.push_back(std::move(noted));
    }
    // The findings listed, then how many more of each kind.
    void moveInto(std::vector<Finding>& findings, const char* fileName) {
        const QString file = QString::fromLatin1(fileName);
        for (Noted& noted : m_listed)
            findings.push_back(
                {file, noted.where,
                 noted.what.isNull() ? QString::fromUtf8(kindWords[size_t(noted.kind)]) : std::move(noted.what)});
        for (size_t kind = 0; kind < kinds; ++kind)
            if (m_moreOf[kind] > 0)
                findings.push_back(
                    {file, -1,
                     QStringLiteral("още %1 пъти: %2").arg(m_moreOf[kind]).arg(QString::fromUtf8(kindWords[kind]))});
    }

private:
    std::vector<Noted> m_listed;
    std::array<qint64, kinds> m_listedOf{};
    std::array<qint64, kinds> m_moreOf{};
};

// A record the program never writes: every loan has a name. A file whose new size reached the disk
// before its data (a power cut) reads as zero bytes there.
template <typename Add> void checkNoRecordIsBlank(const LoanRecordView& record, Add&& add) {
    const char* image = record.image();
    if (std::all_of(image, image + loanRecordSize, [](char byte) { return byte == 0; }))
        add(Kind::ZeroBytes, {});
    else if (record.personName().isEmpty())
        add(Kind::NoName, {});
}

void checkRecord(const LoanRecordView& record, RecordNumber number, std::vector<Noted>& found) {
    const auto add = [&](Kind kind, QString what) { found.push_back({kind, number, std::move(what)}); };
    checkNoRecordIsBlank(record, add);
    for (const NamedField& text : textFields) {
        const int length = record.storedLength(text.field);
        if (length > text.field.capacity)
            add(Kind::TooLong, QStringLiteral("дължината на %1 е %2, повече от %3")
                                   .arg(QString::fromUtf8(text.name))
                                   .arg(length)
                                   .arg(text.field.capacity));
    }
    if (record.lentByte() > 1)
        add(Kind::Direction, QStringLiteral("посоката е %1, нито 0, нито 1").arg(record.lentByte()));
    if (!isCalendarDate(record.loanDate()))
        add(Kind::LoanDate, {});
    if (!isCalendarDate(record.returnDate()))
        add(Kind::ReturnDate, {});
    else if (record.isReturned() && isCalendarDate(record.loanDate()) &&
             chronological(record.returnDate()) < chronological(record.loanDate()))
        add(Kind::ReturnedFirst, {});
}

// The records read on several threads at once, their findings in file order; a partial record at the end
// is one more finding.
void checkLoans(const DataFolder& folder, std::vector<Finding>& findings) {
    if (!QFileInfo::exists(folder.filePath(loanFileName)))
        return;
    Partial<Listed> checked = foldInFileOrder<Listed, std::vector<Noted>>(
        folder, OpenMode::Checked,
        [](std::vector<Noted>& mine, const LoanBlock& block) {
            block.forEach(
                [&](const LoanRecordView& record, RecordNumber number) { checkRecord(record, number, mine); });
        },
        [](Listed& listed, std::vector<Noted>& mine, const LoanBlock&) {
            for (Noted& noted : mine)
                listed.add(std::move(noted));
            mine.clear();
        });
    if (checked.failure && checked.failure->kind() != EInOutError::Kind::ReadBeyondEnd)
        throw *checked.failure;
    checked.found.moveInto(findings, loanFileName);
    if (checked.failure) {
        const qint64 size = QFileInfo(folder.filePath(loanFileName)).size();
        findings.push_back({QString::fromLatin1(loanFileName), size / loanRecordSize,
                            QStringLiteral("непълен запис в края: %1 байта").arg(size % loanRecordSize)});
    }
}

void checkCatalogue(const DataFolder& folder, std::vector<Finding>& findings) {
    const QFileInfo file(folder.filePath(catalogueFileName));
    if (file.exists() && (!file.isFile() || !file.isReadable()))
        throw EInOutError(EInOutError::Kind::AccessDenied);
    Listed ofLines;
    qint64 number = 0;
    // Nothing of a line is kept: what it holds is seen as it is read.
    const auto read = readCatalogueLines(folder, 0, [&](const CatalogueLine& line) {
        ++number;
        if (!line.barBeyond)
            ofLines.add({Kind::NoBar, number, {}});
        if (line.lineFeedBeyond)
            ofLines.add({Kind::LoneLineFeed, number, {}});
    });
    if (read && read->endOfText && *read->endOfText + 1 < read->size)
        findings.push_back({QString::fromLatin1(catalogueFileName), read->lineEndsBefore + 1,
                            QStringLiteral("след Ctrl-Z има още %1 байта, които програмата не вижда")
                                .arg(read->size - *read->endOfText - 1)});
    ofLines.moveInto(findings, catalogueFileName);
}

// A damaged file is one finding, and none of its entries is read; an entry whose record is gone or holds
// another loan now is one finding each.
void checkDueDates(const DataFolder& folder, std::vector<Finding>& findings) {
    const QString file = QString::fromLatin1(dueDatesFileName);
    DueDates dates;
    try {
        dates = readDueDates(folder);
    } catch (const DueDatesRefused& refused) {
        findings.push_back(
            {file, -1, QStringLiteral("файлът не се чете и сроковете не се прилагат: ") + refused.text()});
        return;
    }
    // A stale or hostile file may hold a million: the first are named, the others counted.
    constexpr size_t mostNamed = 1000;
    qint64 count = 0;
    for (const UnfitDueEntry& unfit : entriesFittingNothing(folder, dates, mostNamed, &count))
        findings.push_back(
            {file, unfit.line,
             (unfit.recordMissing ? QStringLiteral("срокът е за запис %1, какъвто няма: не се прилага")
                                  : QStringLiteral("срокът е за запис %1, който вече е друг заем: не се прилага"))
                 .arg(unfit.entry.record)});
    if (count > qint64(mostNamed))
        findings.push_back(
            {file, -1, QStringLiteral("… и още %1 такива срока, които не се прилагат").arg(count - qint64(mostNamed))});
}

} // namespace

std::vector<Finding> check(const DataFolder& folder) {
    // A write of many loans that a kill left unfinished is put back first: what is checked is what the
    // program will read.
    std::vector<Finding> findings;
    try {
        if (!putBackUnfinishedWrite(folder))
            findings.push_back({QString::fromLatin1(journalFileName), -1,
                                QStringLiteral("дневник на внос, който не е за този файл със заемите или за "
                                               "сегашното му състояние: не е приложен, оставен е както е")});
    } catch (const EInOutError& failure) { // a copy the user may only read, for one: the rest is still checked
        findings.push_back({QString::fromLatin1(journalFileName), -1,
                            QStringLiteral("незавършен внос, който не може да се върне: %1")
                                .arg(QString(failure.text()).replace(QLatin1Char('\n'), QLatin1Char(' ')))});
    }
    // The catalogue is checked meanwhile, its findings after the loans'.
    std::vector<Finding> catalogueFindings;
    auto catalogueChecked = onOwnThread([&folder, &catalogueFindings] { checkCatalogue(folder, catalogueFindings); });
    checkLoans(folder, findings);
    catalogueChecked.get();
    std::move(catalogueFindings.begin(), catalogueFindings.end(), std::back_inserter(findings));
    checkDueDates(folder, findings);
    return findings;
}

QString placeText(const Finding& found) {
    if (found.where < 0)
        return {};
    return (found.file == QLatin1String(loanFileName) ? QStringLiteral("запис %1") : QStringLiteral("ред %1"))
        .arg(found.where);
}
