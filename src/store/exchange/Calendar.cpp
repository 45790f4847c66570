#include "store/exchange/Calendar.h"

#include "store/exchange/OutputFile.h"
#include "store/scan/Scan.h"
#include "store/text/OneLine.h"
#include "store/text/Win1251.h"

#include <QDateTime>

namespace {

// A TEXT value as RFC 5545 writes it: backslash, semicolon, comma and line breaks escaped, and control
// characters shown as the tool shows them, since a TEXT may hold none.
QByteArray textValue(const QString& text) {
    QByteArray value;
    for (const char c : oneLine(text).toUtf8()) {
        if (c == '\\' || c == ';' || c == ',')
            value += '\\';
        value += c;
    }
    return value;
}

QByteArray shown(QByteArrayView win1251) {
    return textValue(fromWin1251(win1251));
}

// A content line folded at 75 octets, as RFC 5545 wants, never inside a UTF-8 character: each further part
// begins with a space.
void writeLine(Output& out, QByteArrayView line) {
    qsizetype at = 0;
    qsizetype room = 75;
    while (line.size() - at > room) {
        qsizetype end = at + room;
        while (end > at && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            --end;
        out.utf8(line.sliced(at, end - at)).utf8("\r\n ");
        at = end;
        room = 74;
    }
    out.utf8(line.sliced(at)).utf8("\r\n");
}

QByteArray dateValue(QDate day) {
    return day.toString(QStringLiteral("yyyyMMdd")).toLatin1();
}

} // namespace

QByteArray calendarOpening() {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Korvanta//Korvanta//BG\r\nCALSCALE:GREGORIAN\r\n";
}

QByteArray calendarClosing() {
    return "END:VCALENDAR\r\n";
}

void writeTodo(Output& out, const LoanRecordView& loan, RecordNumber number, QDate due, const QDateTime& stamp) {
    const bool lent = loan.isLent(true);
    const QByteArray what = (lent ? QByteArray("Да върне: ") : QByteArray("Да върна: ")) + shown(loan.title()) + " (" +
                            shown(loan.personName()) + ")";
    QByteArray description = (lent ? QByteArray("Дадено на ") : QByteArray("Взето от ")) + shown(loan.personName());
    if (!loan.phone().isEmpty())
        description += " (" + shown(loan.phone()) + ")";
    description += ": " + shown(loan.title()) + " [" + shown(loan.kind()) + "]\\, запис " + QByteArray::number(number);
    char fingerprint[17];
    std::snprintf(fingerprint, sizeof fingerprint, "%016llx", static_cast<unsigned long long>(loanFingerprint(loan)));
    out.utf8("BEGIN:VTODO\r\n");
    writeLine(out, "UID:korvanta-" + QByteArray::number(number) + "-" + QByteArray(fingerprint, 16) + "@korvanta");
    writeLine(out, "DTSTAMP:" + stamp.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1());
    writeLine(out, "DUE;VALUE=DATE:" + dateValue(due));
    writeLine(out, "SUMMARY:" + what);
    writeLine(out, "DESCRIPTION:" + description);
    out.utf8("STATUS:NEEDS-ACTION\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n");
    writeLine(out, "DESCRIPTION:" + what);
    // At nine in the morning of the due day: the day starts at the to-do's DUE.
    out.utf8("TRIGGER;RELATED=END:PT9H\r\nEND:VALARM\r\nEND:VTODO\r\n");
}

qint64 exportCalendar(const DataFolder& folder, const DueDates& dates, OutputFile& target, const ExportFilter& keep) {
    Output calendar(target.file());
    calendar.utf8(calendarOpening()).flush();
    const QDateTime stamp = QDateTime::currentDateTimeUtc();
    FoldCells<qint64> writtenOn;
    try {
        writeInFileOrder(
            folder, target.file(),
            [&](int cell, Output& block, const LoanRecordView& loan, RecordNumber number) {
                if (loan.isReturned() || loan.lentByte() > 1 || (keep && !keep(loan, number)))
                    return;
                if (const auto due = dates.dueOf(loan, number)) {
                    writeTodo(block, loan, number, *due, stamp);
                    ++writtenOn[cell];
                }
            },
            [](int) {});
    } catch (const EInOutError& failure) {
        if (failure.of() ==
            EInOutError::Of::OwnFile) // what was read before the loan file failed is closed all the same
            calendar.utf8(calendarClosing()).flush();
        throw;
    }
    calendar.utf8(calendarClosing()).flush();
    target.finish();
    qint64 written = 0;
    for (int cell = 0; cell < writtenOn.size(); ++cell)
        written += writtenOn[cell];
    return written;
}
