#include "tool/commands/OneRecord.h"

#include "tool/Arguments.h"
#include "tool/Failure.h"

#include "store/exchange/Output.h"

#include <QFileInfo>

RecordNumber recordNumber(const QString& operand) {
    return number(operand, "номер на запис", 0);
}

void refuseMissingRecord(const DataFolder& folder, RecordNumber record) {
    const qint64 records = QFileInfo(folder.filePath(loanFileName)).size() / loanRecordSize;
    refuse(records == 0 ? QStringLiteral("няма запис %1: файлът няма записи").arg(record)
                        : QStringLiteral("няма запис %1: записите са от 0 до %2").arg(record).arg(records - 1));
}

void writeLoanLine(Output& line, const LoanRecordView& entry, RecordNumber record) {
    line.utf8("#")
        .number(record)
        .utf8(" ")
        .day(entry.loanDate())
        .utf8(entry.isLent(true) ? " дадено на " : " взето от ");
    line.shown(entry.personName()).utf8(": ").shown(entry.title()).utf8(" [").shown(entry.kind()).utf8("]");
}
