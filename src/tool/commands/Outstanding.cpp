// `outstanding`: the loans not yet returned, oldest first, as they are read when the file holds them so.
#include "tool/Arguments.h"
#include "tool/ExitStatus.h"
#include "tool/Failure.h"
#include "tool/Results.h"

#include "store/exchange/OutstandingList.h"
#include "store/files/DueDates.h"
#include "store/text/Win1251.h"

#include <limits>

namespace {

// Turns the options into one filter, then reads the due dates and writes the list under running().
// The lambda finishes the filter, so it captures it by reference.
int run(const Invocation& invocation) {
    LoanFilter filter;
    if (invocation.isSet("lent") && invocation.isSet("borrowed"))
        refuse(QStringLiteral("--lent и --borrowed заедно не оставят нищо"));
    // Three cases: --lent sets true, --borrowed sets false, and with neither the field keeps its
    // default. Both together were refused above, so false here can only mean --borrowed.
    if (invocation.isSet("lent") || invocation.isSet("borrowed"))
        filter.lent = invocation.isSet("lent");
    // Cut down while still 64 bits wide: 3000000000 days becomes the largest int, where a bare
    // cast would change the value. A number that large still means a very old loan.
    if (invocation.isSet("older-than"))
        filter.olderThanDays = int(std::min<qint64>(number(invocation.value("older-than"), "--older-than", 0),
                                                    std::numeric_limits<int>::max()));
    if (invocation.isSet("person"))
        filter.person = toWin1251(invocation.value("person"));
    qint64 dueWithin = 0;
    // The cap of 1000000 days keeps the day added below, and the date reckoned from it, far from
    // overflow.
    if (invocation.isSet("due-within"))
        dueWithin = std::min<qint64>(number(invocation.value("due-within"), "--due-within", 0), 1'000'000);
    const bool byDueDay = invocation.isSet("overdue") || invocation.isSet("due-within");
    const DataFolder& folder = invocation.dataFolder;
    refuseUnreadable(folder, {loanFileName, dueDatesFileName});
    return running(folder, standardOutput(), [&] {
        // One reading of the clock serves both the due limit and the list, so a run over midnight
        // does not mix two days.
        const TDateTime today = Now();
        // When the due day picks the loans, the dates must be had for the answer to mean anything;
        // otherwise they leave the choice of loans alone, and the other reader is used.
        const DueDates dates = byDueDay ? readDueDates(folder) : dueDatesOrSaidWhyNot(folder);
        // The filter holds a pointer to this local, so the list has to be written before the
        // lambda returns.
        filter.dueDates = &dates;
        // The limit itself is left out, hence the added day. On 10 June, --due-within 3 gives 14
        // June and keeps loans due up to the 13th; --due-within 0 gives 11 June and keeps today's.
        // --overdue alone gives 10 June. With both options, --due-within decides.
        if (byDueDay) // --due-within counts the overdue in; --overdue alone asks for the days before today
            filter.dueBefore = dayOf(today).addDays(invocation.isSet("due-within") ? dueWithin + 1 : 0);
        writeOutstandingList(folder, filter, today, stdout);
        return Exit::done;
    });
}

} // namespace

const Command& outstandingCommand() {
    static const Command command{
        .name = "outstanding",
        .summary = "заемите, които още не са върнати, най-старите първи",
        .description = R"(Заемите, които още не са върнати, най-старите първи, с дните, откакто са дадени или
взети, и срока им, ако имат (свой или по подразбиране, вижте due), с дните просрочие.)",
        .options = {{.name = "lent",
                     .excludes = 1,
                     .help = "само дадените (Дължат ми)",
                     .manual = "Only the things lent (Дължат ми)."},
                    {.name = "borrowed",
                     .excludes = 1,
                     .help = "само взетите (Аз дължа)",
                     .manual = "Only the things borrowed (Аз дължа)."},
                    daysOption("older-than", "само по-стари от ДНИ дни", "Only the loans out for more than DAYS days."),
                    {.name = "person",
                     .value = Value::Text,
                     .valueName = {"ИМЕ", "NAME"},
                     .help = "само на този човек (главни и малки букви без значение)",
                     .manual = "Only the loans of one person, letter case ignored."},
                    {.name = "overdue",
                     .help = "само просрочените: срокът им е преди днес",
                     .manual = "Only the loans whose due date is before today."},
                    daysOption("due-within", "само със срок до ДНИ дни от днес, просрочените също",
                               "Only the loans due within DAYS days from today, the overdue ones among them.")},
        .run = run};
    return command;
}
