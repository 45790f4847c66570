/*
 * Writes loans as CSV or JSON, from the opening through the records to the closing. The records
 * are formatted into blocks on several threads, while the opening, the commas between blocks and
 * the closing go through a separate output to the same file. The order of the flushes is therefore
 * the order of the document. The target is finished only when all of it went well; a failure or a
 * stop leaves by an exception before that.
 */
#include "store/exchange/Export.h"

#include "store/exchange/OutputFile.h"
#include "store/files/Catalogue.h"
#include "store/files/DueDates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>

namespace {

QByteArrayView directionName(const LoanRecordView& record) {
    // A stored byte such as 2 is neither direction; the import refuses the "unknown" written for
    // it.
    return record.lentByte() == 1 ? "lent" : record.lentByte() == 0 ? "borrowed" : "unknown";
}

} // namespace

namespace {

struct FieldName {
    exportField::Field field;
    const char* name;
};

// By exportField::Field, the order checked as the program is built.
// clang-format off
constexpr std::array<FieldName, exportField::count> fieldNames = {{
    {exportField::Record, "record"}, {exportField::Direction, "direction"}, {exportField::Person, "person"},
    {exportField::Phone, "phone"}, {exportField::Title, "title"}, {exportField::Kind, "kind"},
    {exportField::LoanDate, "loan_date"}, {exportField::LoanDateRaw, "loan_date_raw"},
    {exportField::ReturnDate, "return_date"}, {exportField::ReturnDateRaw, "return_date_raw"},
    {exportField::Returned, "returned"}, {exportField::DueDate, "due_date"}}};
// clang-format on

constexpr bool inFieldOrder() {
    // An entry left out of the list fails as well: the array's last place would then hold field 0,
    // which is not 11.
    for (size_t at = 0; at < fieldNames.size(); ++at)
        if (size_t(fieldNames[at].field) != at)
            return false;
    return true;
}
static_assert(inFieldOrder(), "the names of the export's fields in the order of exportField::Field");

} // namespace

// The place of a name here is its column number in the import, which lowers a header's name before
// searching, so the names must stay in lower case.
const QStringList& exportFields() {
    static const QStringList fields = [] {
        QStringList names;
        for (const FieldName& field : fieldNames)
            names.append(QString::fromLatin1(field.name));
        return names;
    }();
    return fields;
}

QByteArray exportOpening(bool json) {
    return json ? QByteArray("[") : exportFields().join(QLatin1Char(',')).toUtf8() + "\r\n";
}

// The order of the columns is kept by hand here and in writeJson; the check above covers only the
// names. A new field needs its place in all three.
void writeCsv(Output& out, const LoanRecordView& record, RecordNumber number, std::optional<QDate> due) {
    out.number(number).utf8(",").utf8(directionName(record)).utf8(",").csv(record.personName()).utf8(",");
    out.csv(record.phone()).utf8(",").csv(record.title()).utf8(",").csv(record.kind()).utf8(",");
    // The import takes the stored number before the date as text when a row has both, so a time of
    // day is not lost on the way back.
    out.iso(record.loanDate()).utf8(",").raw(record.loanDate()).utf8(",");
    out.iso(record.returnDate()).utf8(",").raw(record.returnDate()).utf8(",");
    out.utf8(record.isReturned() ? "true" : "false").utf8(",");
    if (due)
        out.utf8(due->toString(Qt::ISODate).toLatin1());
    out.utf8("\r\n");
}

void writeJson(Output& out, const LoanRecordView& record, RecordNumber number, std::optional<QDate> due) {
    out.utf8("{\"record\":").number(number).utf8(",\"direction\":").jsonRaw(directionName(record));
    out.utf8(",\"person\":").json(record.personName()).utf8(",\"phone\":").json(record.phone());
    out.utf8(",\"title\":").json(record.title()).utf8(",\"kind\":").json(record.kind());
    // The quotes around the dates belong to the neighbouring pieces of text. The stored numbers go
    // as strings because NaN and the infinities are written by their bits, which is no JSON
    // number.
    out.utf8(",\"loan_date\":\"").iso(record.loanDate()).utf8("\",\"loan_date_raw\":\"").raw(record.loanDate());
    out.utf8("\",\"return_date\":\"")
        .iso(record.returnDate())
        .utf8("\",\"return_date_raw\":\"")
        .raw(record.returnDate());
    out.utf8("\",\"returned\":").utf8(record.isReturned() ? "true" : "false").utf8(",\"due_date\":\"");
    if (due)
        out.utf8(due->toString(Qt::ISODate).toLatin1());
    out.utf8("\"}");
}

qint64 exportLoans(const DataFolder& folder, OutputFile& target, bool json, const ExportFilter& keep,
                   Progress* progress) {
    // Each loan's own due date goes with it; a file that is refused stops the export before its first byte.
    const DueDates dates = readDueDates(folder);
    if (progress)
        progress->setTotal(QFileInfo(folder.filePath(loanFileName)).size() / loanRecordSize);
    Output records(target.file());
    // Flushed before the first block goes to the same file, or the opening could land after it.
    records.utf8(exportOpening(json)).flush();
    bool anyRecord = false;
    FoldCells<qint64> writtenOn;
    const auto close = [&] {
        // With no record the opening bracket is closed at once, as "[]".
        if (json)
            records.utf8(anyRecord ? "\n]\n" : "]\n");
        records.flush();
    };
    try {
        writeInFileOrder(
            folder, target.file(),
            [&](int cell, Output& block, const LoanRecordView& record, RecordNumber number) {
                // Asked before the filter, so that progress moves and a stop is heard even through
                // a long stretch of refused records.
                if (progress && number % 4096 == 0) {
                    progress->reach(number);
                    progress->stopHereIfAsked();
                }
                if (keep && !keep(record, number))
                    return;
                const std::optional<QDate> due = dates.ownDue(record, number);
                // A block's first record has no comma before it, since the block cannot know
                // whether an earlier one wrote anything.
                json ? writeJson(block.utf8(block.isEmpty() ? "\n  " : ",\n  "), record, number, due)
                     : writeCsv(block, record, number, due);
                // Each cell counts for itself, so the threads share no counter; the sum is taken
                // after they are done.
                ++writtenOn[cell];
            },
            [&](int) {
                // Called in file order and only for blocks that hold something, so a block the
                // filter emptied leaves no stray comma.
                if (json && anyRecord)
                    records.utf8(",").flush();
                anyRecord = true;
            });
    } catch (const EInOutError& failure) {
        // When the target itself failed, nothing more is written to it.
        if (failure.of() == EInOutError::Of::OwnFile)
            close(); // what was read before the loan file failed is closed all the same
        throw;
    }
    close();
    target.finish();
    qint64 written = 0;
    for (int cell = 0; cell < writtenOn.size(); ++cell)
        written += writtenOn[cell];
    return written;
}
