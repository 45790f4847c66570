// `statement`: what one person has of yours and you of theirs, as a message to them or as PDF pages.
#include "tool/Command.h"
#include "tool/ExitStatus.h"
#include "tool/Failure.h"
#include "tool/Pages.h"
#include "tool/Results.h"

#include "store/exchange/Output.h"
#include "store/exchange/OutputFile.h"
#include "store/exchange/Statement.h"
#include "store/files/DueDates.h"
#include "store/text/Win1251.h"

#include <optional>

#include <unistd.h>

namespace {

// Refuses arguments that disagree: the person a statement is asked for, or --all, and its message or pages.
void refuseDisagreeingArguments(const Invocation& invocation) {
    // The order matters: a missing name is refused before first() is asked for it. What passes is
    // one name with --message, one name with -o, or --all with -o, and run() relies on that.
    const bool all = invocation.isSet("all");
    const bool message = invocation.isSet("message");
    const bool pages = invocation.isSet("output");
    if (all && !invocation.operands.isEmpty())
        refuse(QStringLiteral("statement иска или ИМЕ, или --all"));
    if (!all && invocation.operands.isEmpty())
        refuse(QStringLiteral("statement иска име на човек или --all"));
    if (!all && invocation.operands.first().isEmpty()) // an unset variable
        refuse(QStringLiteral("празно име: дайте име на човек"));
    if (message && pages)
        refuse(QStringLiteral("--message и -o заедно: съобщението е текст, а -o записва PDF"));
    if (!message && !pages)
        refuse(QStringLiteral("statement иска --message (съобщение) или -o ФАЙЛ (PDF)"));
    if (all && message)
        refuse(QStringLiteral("--all пише страници: дайте -o ФАЙЛ"));
}

// The program asks this before it makes its application object, and so before run() has refused
// anything. With both --message and -o it answers no: that run ends in a refusal and needs no
// pages.
bool laysOutPages(const Invocation& invocation) {
    return invocation.isSet("output") && !invocation.isSet("message");
}

// One person's statement is read up front, for a message or for pages; with --all the loans are
// read later, while the pages are laid out.
int run(const Invocation& invocation) {
    refuseDisagreeingArguments(invocation);
    const DataFolder& folder = invocation.dataFolder;
    refuseUnreadable(folder, {loanFileName});
    const QString person = invocation.isSet("all") ? QString() : invocation.operands.first();
    const TDateTime today = Now();
    const DueDates dues = dueDatesOrSaidWhyNot(folder);
    // Two levels of absence: the outer optional stays empty for --all, the inner one is empty when
    // no loans of the person were found. Partial carries, beside what was found, the failure that
    // cut the reading short.
    std::optional<Partial<std::optional<Statement>>> one;
    if (!invocation.isSet("all"))
        one = statementOf(folder, toWin1251(person), dues);
    // Finding nothing may just mean the file was not read, so a failure is thrown first; only
    // after a reading without one is the person said to have no loans.
    if (one && !one->found) {
        one->throwFailure(); // the file could not be read: locked by another program, gone, no access
        complain(QStringLiteral("няма заеми на %1").arg(person));
        return Exit::finding;
    }
    // The arguments were checked, so --message means a single person, and `one` and its statement
    // are both there to be dereferenced.
    if (invocation.isSet("message")) {
        return running(folder, standardOutput(), [&] {
            // The message goes out before the failure is thrown: what could be read is still
            // shown, and the run then fails. Pages do it the other way round, below.
            Output(stdout).utf8(statementMessage(*one->found, today)).flush();
            one->throwFailure();
            return Exit::done;
        });
    }
    // Declared outside the lambda because the pages write into its device: they are destroyed when
    // the lambda ends, while the destination still exists.
    OutputFile destination;
    openOutput(invocation, destination);
    // A PDF is bytes of any value, escape sequences among them: never onto a terminal.
    if (destination.isStandardOutput() && ::isatty(STDOUT_FILENO))
        refuse(QStringLiteral("стандартният изход е терминал: дайте -o ФАЙЛ или пренасочете изхода"));
    return running(folder, nameOf(destination), [&] {
        const auto pages = pageModule()->pdf(destination.device(), QStringLiteral("Korvanta: невърнати заеми"), today);
        // Asked before any loan is added, so that a PDF that could not be started is refused
        // rather than filled with pages that go nowhere.
        if (!pages->isActive())
            refuse(QStringLiteral("не мога да започна PDF в %1").arg(nameOf(destination)));
        try {
            if (one) {
                one->throwFailure(); // nothing is written from a file that could not be read whole
                pages->add(*one->found);
            } else {
                // Statements arrive one by one through the callback and go straight onto the
                // pages, so no list of them all is built here. A loan file that changes under the
                // reading ends it with LoanFileChanged, even after some pages were added.
                everyStatement(folder, dues, statementRunLoans,
                               [&](const Statement& statement) { pages->add(statement); });
            }
        } catch (const LoanFileChanged&) {
            refuse(QStringLiteral(
                "файлът със заемите се промени по време на четенето; нищо не е записано, опитайте отново"));
        }
        // The PDF is ended first, as that may still write to the device; then the destination is
        // finished. A failure or refusal above skips both, so the file is not completed from a
        // partial reading.
        pages->finish();
        destination.finish();
        return Exit::done;
    });
}

} // namespace

const Command& statementCommand() {
    static const Command command{
        .name = "statement",
        .summary = "какво има човек от вас и вие от него: съобщение или PDF",
        .description = R"(Невърнатите заеми на един човек (както ги групира people): какво е дадено на него и какво
е взето от него, и паричният баланс, като кратко съобщение до човека или като PDF.
Изход: 0 готово, 1 ако няма заеми на този човек, 2 при грешка.)",
        .options = {{.name = "message",
                     .help = "кратко съобщение до човека на стандартния изход",
                     .manual = R"(Writes a short Bulgarian message to the person (Здравей, ...! При теб са още: ...)
to standard output, plain text, control characters of the files written as \x1b.)"},
                    outputOption("записва PDF във ФАЙЛ (- е стандартният изход)",
                                 "Writes the statement as a PDF into FILE: A4, a heading with the person and the "
                                 "date, the two lists as tables that go on over further pages with their headers "
                                 "again, long texts wrapped, never cut, the font embedded. FILE is written as export "
                                 "-o writes it (whole or not at all, a device or a pipe straight, never a data file); "
                                 "- is standard output, never a terminal."),
                    {.name = "all",
                     .help = "всички хора с невърнати заеми (само с -o)",
                     .manual = R"(Every person with a loan still open, each from a new page, in the order people
lists them (with -o only).)"}},
        .operands = {.most = 1},
        .forms = {"ИМЕ --message | ИМЕ -o ФАЙЛ | --all -o ФАЙЛ", "NAME --message | NAME -o FILE | --all -o FILE"},
        .run = run,
        .laysOutPages = laysOutPages};
    return command;
}
