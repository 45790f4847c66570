// `export`: every record as CSV or JSON, or the due dates as a calendar, to standard output or a file.
#include "tool/Command.h"
#include "tool/ExitStatus.h"
#include "tool/Failure.h"
#include "tool/Results.h"

#include "store/exchange/Calendar.h"
#include "store/exchange/Export.h"
#include "store/exchange/OutputFile.h"

namespace {

int run(const Invocation& invocation) {
    // The file says what it is; a --format given must agree with it.
    const QString format = invocation.isSet("format") ? invocation.value("format") : QString();
    const bool calendar = format == QLatin1String("ics");
    if (invocation.isSet("format") && format != QLatin1String("csv") && format != QLatin1String("json") && !calendar)
        refuse(QStringLiteral("--format иска csv, json или ics"));
    const bool onlyOpen = invocation.isSet("open");
    const bool onlyReturned = invocation.isSet("returned");
    if (onlyOpen && onlyReturned)
        refuse(QStringLiteral("--open и --returned заедно не оставят нищо"));
    const DataFolder& folder = invocation.dataFolder;
    refuseUnreadable(folder, {loanFileName});
    OutputFile destination;
    openOutput(invocation, destination);
    const bool json = format == QLatin1String("json");
    return running(folder, nameOf(destination), [&] {
        if (calendar) { // the loans still out, those with a due date
            exportCalendar(folder, readDueDates(folder), destination);
            return Exit::done;
        }
        exportLoans(folder, destination, json, [&](const LoanRecordView& record, RecordNumber) {
            return !(onlyOpen && record.isReturned()) && !(onlyReturned && !record.isReturned());
        });
        return Exit::done;
    });
}

} // namespace

const Command& exportCommand() {
    static const Command command{
        "export",
        "--format csv|json|ics [-o ФАЙЛ] [--open|--returned]",
        "всички записи като CSV или JSON; сроковете като календар",
        "Всички записи с номерата им, в UTF-8: CSV по RFC 4180 или JSON. Полета: record, direction,\n"
        "person, phone, title, kind, loan_date, loan_date_raw, return_date, return_date_raw, returned.\n"
        "Датите са местно време по ISO 8601; невъзможна дата е празна, а суровата стойност е в полето\n"
        "*_raw. ФАЙЛ се записва цял или никак и не може да е някой от файловете с данни.\n"
        "ics пише календар iCalendar (RFC 5545): по една задача (VTODO) за всеки невърнат заем със\n"
        "срок, с деня на срока и напомняне сутринта в 9 ч.",
        {{"format", 0, "ФОРМАТ", "csv, json или ics"},
         {"output", 'o', "ФАЙЛ", "записва във ФАЙЛ вместо на стандартния изход (- е стандартният изход)"},
         {"open", 0, nullptr, "само невърнатите"},
         {"returned", 0, nullptr, "само върнатите"}},
        0,
        run};
    return command;
}
