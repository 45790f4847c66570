/*
 * Turns an operand into a record number, and words the refusal when the loan file does not reach
 * that far.
 */
#include "tool/commands/OneRecord.h"

#include "tool/Arguments.h"
#include "tool/Failure.h"

#include <QFileInfo>

RecordNumber recordNumber(const QString& operand) {
    return number(operand, "номер на запис", 0);
}

void refuseMissingRecord(const DataFolder& folder, RecordNumber record) {
    // The division counts whole records; a missing file has size 0 and so none.
    const qint64 records = QFileInfo(folder.filePath(loanFileName)).size() / loanRecordSize;
    refuse(records == 0 ? QStringLiteral("няма запис %1: файлът няма записи").arg(record)
                        : QStringLiteral("няма запис %1: записите са от 0 до %2").arg(record).arg(records - 1));
}
