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

bool laysOutPages(const Invocation& invocation) {
    return invocation.isSet("output") && !invocation.isSet("message");
}

int run(const Invocation& invocation) {
    refuseDisagreeingArguments(invocation);
    const DataFolder& folder = invocation.dataFolder;
    refuseUnreadable(folder, {loanFileName});
    const QString person = invocation.isSet("all") ? QString() : invocation.operands.first();
    const TDateTime today = Now();
    const DueDates dues = dueDatesOrSaidWhyNot(folder);
    std::optional<Partial<std::optional<Statement>>> one;
    if (!invocation.isSet("all"))
        one = statementOf(folder, toWin1251(person), dues);
    if (one && !one->found) {
        one->throwFailure(); // the file could not be read: locked by another program, gone, no access
        complain(QStringLiteral("няма заеми на %1").arg(person));
        return Exit::finding;
    }
    if (invocation.isSet("message")) {
        return running(folder, standardOutput(), [&] {
            Output(stdout).utf8(statementMessage(*one->found, today)).flush();
            one->throwFailure();
            return Exit::done;
        });
    }
    OutputFile destination;
    openOutput(invocation, destination);
    // A PDF is bytes of any value, escape sequences among them: never onto a terminal.
    if (destination.isStandardOutput() && ::isatty(STDOUT_FILENO))
        refuse(QStringLiteral("стандартният изход е терминал: дайте -o ФАЙЛ или пренасочете изхода"));
    return running(folder, nameOf(destination), [&] {
        const auto pages = pageModule()->pdf(destination.device(), QStringLiteral("Korvanta: невърнати заеми"), today);
        if (!pages->isActive())
            refuse(QStringLiteral("не мога да започна PDF в %1").arg(nameOf(destination)));
        try {
            if (one) {
                one->throwFailure(); // nothing is written from a file that could not be read whole
                pages->add(*one->found);
            } else {
                everyStatement(folder, dues, statementRunLoans,
                               [&](const Statement& statement) { pages->add(statement); });
            }
        } catch (const LoanFileChanged&) {
            refuse(QStringLiteral(
                "файлът със заемите се промени по време на четенето; нищо не е записано, опитайте отново"));
        }
        pages->finish();
        destination.finish();
        return Exit::done;
    });
}

} // namespace

const Command& statementCommand() {
    static const Command command{
        "statement",
        "ИМЕ --message | ИМЕ -o ФАЙЛ | --all -o ФАЙЛ",
        "какво има човек от вас и вие от него: съобщение или PDF",
        "Невърнатите заеми на един човек (главни и малки букви без значение, както ги групира\n"
        "people): какво е дадено на него и какво е взето от него, с деня и дните оттогава, и\n"
        "паричният баланс на заемите \"Пари\", както го пише people. С --message пише кратко\n"
        "съобщение до човека; с -o ФАЙЛ пише PDF (A4, таблици, които продължават на следващи\n"
        "страници). С --all -o ФАЙЛ пише всеки човек с невърнат заем, от нова страница.\n"
        "ФАЙЛ се записва цял или никак и не може да е някой от файловете с данни.\n"
        "Изход: 0 готово, 1 ако няма заеми на този човек, 2 при грешка.",
        {{"message", 0, nullptr, "кратко съобщение до човека на стандартния изход"},
         {"output", 'o', "ФАЙЛ", "записва PDF във ФАЙЛ (- е стандартният изход)"},
         {"all", 0, nullptr, "всички хора с невърнати заеми (само с -o)"}},
        1,
        run,
        laysOutPages};
    return command;
}
