// `export`: every record as CSV or JSON, or the due dates as a calendar, to standard output or a file.
#include "tool/Arguments.h"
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
    // The test asks whether the option is set, not whether `format` is empty: without `--format`
    // the empty string passes and ends up as CSV, while `--format ""` is refused.
    if (invocation.isSet("format") && format != QLatin1String("csv") && format != QLatin1String("json") && !calendar)
        refuse(QStringLiteral("--format иска csv, json или ics"));
    const bool onlyOpen = invocation.isSet("open");
    const bool onlyReturned = invocation.isSet("returned");
    // One filter drops the returned loans and the other drops the rest, so together they would
    // export an empty list.
    if (onlyOpen && onlyReturned)
        refuse(QStringLiteral("--open и --returned заедно не оставят нищо"));
    const DataFolder& folder = invocation.dataFolder;
    // Comes before openOutput(), so an unreadable loan file is refused while the output is still
    // untouched.
    refuseUnreadable(folder, {loanFileName});
    OutputFile destination;
    // Opened ahead of running(), whose second argument needs the destination's name. `destination`
    // is declared outside the lambda, which captures it by reference and writes to it.
    openOutput(invocation, destination);
    const bool json = format == QLatin1String("json");
    return running(folder, nameOf(destination), [&] {
        if (calendar) { // the loans still out, those with a due date
            exportCalendar(folder, readDueDates(folder), destination);
            return Exit::done;
        }
        exportLoans(folder, destination, json, [&](const LoanRecordView& record, RecordNumber) {
            // Keeps a record unless a chosen filter rejects it. With `--open` a returned loan
            // fails the first half; with `--returned` a loan still out fails the second; with
            // neither option both halves are true and every record passes. The record number plays
            // no part.
            return !(onlyOpen && record.isReturned()) && !(onlyReturned && !record.isReturned());
        });
        return Exit::done;
    });
}

} // namespace

const Command& exportCommand() {
    static const Command command{
        .name = "export",
        .summary = "всички записи като CSV или JSON; сроковете като календар",
        .description = R"(Всички записи с номерата им, в UTF-8: CSV по RFC 4180 или JSON; с ics сроковете на
невърнатите заеми като календар iCalendar (RFC 5545). ФАЙЛ се записва цял или никак и не
може да е някой от файловете с данни.)",
        .options =
            {formatOption("csv json ics", "csv, json или ics",
                          "csv (the default), json, or ics for the due dates as a calendar."),
             outputOption("записва във ФАЙЛ вместо на стандартния изход (- е стандартният изход)",
                          "Writes into FILE rather than to standard output: beside it, put in its place only "
                          "once whole, so that a failed export leaves the file as it was; a device, a pipe or "
                          "a link is written as it stands, never replaced, and a pipe that no program reads "
                          "is refused at once. - is standard output."),
             {.name = "open", .excludes = 1, .help = "само невърнатите", .manual = "Only the loans not returned."},
             {.name = "returned", .excludes = 1, .help = "само върнатите", .manual = "Only the loans returned."}},
        .run = run};
    return command;
}
