// `remind`: a notification on the desktop for the loans past their due date, whose action opens the overview.
#include "tool/Command.h"
#include "tool/ExitStatus.h"
#include "tool/Failure.h"
#include "tool/Notification.h"
#include "tool/Results.h"

#include "store/files/DueDates.h"
#include "store/ledger/Reminder.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace {

// How long a sent reminder is followed for its action: at login it stays until the user answers it or the
// notification service takes it away.
constexpr int followedForMs = 60 * 60 * 1000;

// The overview of the data folder showing the overdue loans: the program beside the tool, started in the
// folder as its launcher starts it.
bool openOverdueOverview(const DataFolder& folder) {
    return QProcess::startDetached(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Korvanta")),
                                   {QStringLiteral("--overdue")}, folder.path());
}

int run(const Invocation& invocation) {
    const DataFolder& folder = invocation.dataFolder;
    refuseUnreadable(folder, {loanFileName, dueDatesFileName});
    return running(folder, standardOutput(), [&] {
        const DueDates dates = readDueDates(folder);
        const Partial<OverdueLoans> overdue = overdueLoans(folder, dates, Now(), 5);
        overdue.throwFailure(); // nothing is said of a file that could not be read whole
        if (overdue.found.count == 0) {
            say(QStringLiteral("Няма просрочени заеми.\n"));
            return Exit::done;
        }
        const ReminderText text = reminderText(overdue.found);
        const QString lines = text.summary + QLatin1Char('\n') + text.lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
        if (invocation.isSet("print")) {
            say(lines);
            return Exit::done;
        }
        DesktopNotification notification;
        if (const auto whyNot = notification.send(text.summary, text.lines, QStringLiteral("Покажи просрочените"))) {
            say(lines);
            complain(QStringLiteral("известието не е изпратено: %1").arg(*whyNot));
            return Exit::finding;
        }
        say(QStringLiteral("Изпратено е известие: %1.\n").arg(text.summary));
        if (invocation.isSet("no-wait") || !notification.actionTaken(followedForMs))
            return Exit::done;
        if (!openOverdueOverview(folder))
            refuse(QStringLiteral("не мога да отворя прегледа на заемите"));
        return Exit::done;
    });
}

} // namespace

const Command& remindCommand() {
    static const Command command{
        .name = "remind",
        .summary = "известие на работния плот за просрочените заеми",
        .description = R"(Ако има просрочени заеми, изпраща едно известие на работния плот: колко са и първите
пет. Действието му отваря прегледа на заемите с просрочените. Без услуга за известия
пише същите редове на стандартния изход и казва защо (изход 1).)",
        .options = {{.name = "print",
                     .help = "само пише редовете, без известие",
                     .manual = "Writes the lines only, sending nothing."},
                    {.name = "no-wait",
                     .help = "не чака действието на известието",
                     .manual = "Does not wait for the notification's action."}},
        .run = run};
    return command;
}
