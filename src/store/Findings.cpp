#include "store/Findings.h"

#include "store/Catalogue.h"
#include "store/DueDates.h"
#include "store/IoError.h"
#include "store/Journal.h"
#include "store/LoanFile.h"
#include "store/OrderedScan.h"

#include <QFileInfo>

#include <algorithm>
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

// A record the program never writes: every loan has a name. A file whose new size reached the disk
// before its data (a power cut) reads as zero bytes there.
template <typename Add> void checkNoRecordIsBlank(const LoanRecordView& record, Add&& add) {
    const char* image = record.image();
    // Zero bytes also read as an empty name, so the whole image is tested first and such a record
    // gets one finding here, not two.
    if (std::all_of(image, image + loanRecordSize, [](char byte) { return byte == 0; }))
        add(QStringLiteral("записът е само нулеви байтове: недописан запис"));
    else if (record.personName().isEmpty())
        add(QStringLiteral("името е празно"));
}

void checkRecord(const LoanRecordView& record, RecordNumber number, std::vector<Finding>& findings) {
    const auto add = [&](const QString& what) {
        findings.push_back({QString::fromLatin1(loanFileName), number, what});
    };
    checkNoRecordIsBlank(record, add);
    for (const NamedField& text : textFields) {
        const int length = record.storedLength(text.field);
        if (length > text.field.capacity)
            add(QStringLiteral("дължината на %1 е %2, повече от %3")
                    .arg(QString::fromUtf8(text.name))
                    .arg(length)
                    .arg(text.field.capacity));
    }
    if (record.lentByte() > 1)
        add(QStringLiteral("посоката е %1, нито 0, нито 1").arg(record.lentByte()));
    if (!isCalendarDate(record.loanDate()))
        add(QStringLiteral("датата на заема не е календарна дата"));
    if (!isCalendarDate(record.returnDate()))
        add(QStringLiteral("датата на връщане не е календарна дата"));
    else if (record.isReturned() && isCalendarDate(record.loanDate()) &&
             chronological(record.returnDate()) < chronological(record.loanDate()))
        add(QStringLiteral("върнат е преди да бъде даден"));
}

// The records read on several threads at once, their findings in file order; a partial record at the end
// is one more finding.
void checkLoans(const DataFolder& folder, std::vector<Finding>& findings) {
    if (!QFileInfo::exists(folder.filePath(loanFileName)))
        return;
    Partial<std::vector<Finding>> checked = collectInTurns<std::vector<Finding>>(
        folder, OpenMode::Checked,
        [](std::vector<Finding>& found, const LoanRecordView& record, RecordNumber number) {
            checkRecord(record, number, found);
        },
        appendLater<Finding>);
    if (checked.failure && checked.failure->kind() != EInOutError::Kind::ReadBeyondEnd)
        throw *checked.failure;
    std::move(checked.found.begin(), checked.found.end(), std::back_inserter(findings));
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
    const QByteArray text = catalogueText(folder).value_or(QByteArray());
    const auto add = [&](qint64 line, const QString& what) {
        findings.push_back({QString::fromLatin1(catalogueFileName), line, what});
    };
    const qsizetype endOfText = text.indexOf('\x1a');
    if (endOfText >= 0 && endOfText + 1 < text.size())
        add(text.left(endOfText).count('\r') + 1,
            QStringLiteral("след Ctrl-Z има още %1 байта, които програмата не вижда").arg(text.size() - endOfText - 1));
    qint64 number = 0;
    forEachCatalogueLine(text, [&](QByteArrayView line) {
        ++number;
        if (!line.contains('|'))
            add(number, QStringLiteral("редът няма \"|\": цялият е вид, без заглавие"));
        if (line.contains('\n'))
            add(number, QStringLiteral("LF без CR: програмата го чете като част от реда"));
    });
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
    for (const UnfitDueEntry& unfit : entriesFittingNothing(folder, dates))
        findings.push_back(
            {file, unfit.line,
             (unfit.recordMissing ? QStringLiteral("срокът е за запис %1, какъвто няма: не се прилага")
                                  : QStringLiteral("срокът е за запис %1, който вече е друг заем: не се прилага"))
                 .arg(unfit.entry.record)});
}

} // namespace

std::vector<Finding> check(const DataFolder& folder) {
    // A write of many loans that a kill left unfinished is put back first: what is checked is what the
    // program will read.
    putBackUnfinishedWrite(folder);
    // The catalogue is checked meanwhile, its findings after the loans'.
    std::vector<Finding> catalogueFindings;
    auto catalogueChecked =
        std::async(std::launch::async, [&folder, &catalogueFindings] { checkCatalogue(folder, catalogueFindings); });
    std::vector<Finding> findings;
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
