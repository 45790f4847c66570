// `outstanding`: the loans not yet returned, oldest first, as they are read when the file holds them so.
#include "tool/Arguments.h"
#include "tool/ExitStatus.h"
#include "tool/Failure.h"
#include "tool/Results.h"
#include "tool/commands/KeptLines.h"

#include "store/exchange/Export.h"
#include "store/exchange/LoanLine.h"
#include "store/exchange/Output.h"
#include "store/exchange/Statement.h"
#include "store/files/DueDates.h"
#include "store/files/IoError.h"
#include "store/ledger/StillOut.h"
#include "store/scan/Scan.h"
#include "store/text/Win1251.h"

#include <cerrno>
#include <cstdio>
#include <limits>

namespace {

// "  срок 15.01.2027", and ", просрочен с 12 дни" once it is past, for a loan that has a due day.
void writeDue(Output& line, const LoanRecordView& loan, RecordNumber number, const DueDates& dates, QDate today) {
    const auto due = dates.dueOf(loan, number);
    if (!due)
        return;
    line.utf8("  срок ").day(startOfDay(*due));
    if (const auto late = daysOverdue(loan, number, dates, today))
        line.utf8(", просрочен с ").number(*late).utf8(*late == 1 ? " ден" : " дни");
}

void writeOutstanding(Output& lines, const LoanRecordView& loan, RecordNumber number, TDateTime today,
                      const DueDates& dates) {
    const auto days = daysOut(loan.loanDate(), today);
    lines.day(loan.loanDate()).utf8("  ");
    days ? lines.number(*days) : lines.utf8("?");
    describeLoan(lines.utf8(" дни  "), loan, {.day = false, .phone = true});
    lines.utf8("  #").number(number);
    writeDue(lines, loan, number, dates, dayOf(today));
    lines.utf8("\n");
}

// Loans that already come oldest first in the file are written as they are read. Should another program
// change the file after it was looked at so that they no longer do, the writing stops there: LoanFileChanged.
void writeOutstandingAsRead(const DataFolder& folder, const OutstandingFilter& filter, TDateTime today) {
    FoldCells<OldestFirst> ofBlock;
    OldestFirst written;
    writeInFileOrder(
        folder, stdout,
        [&](int cell, Output& block, const LoanRecordView& loan, RecordNumber number) {
            if (!isOutstanding(filter, today, loan, number))
                return;
            ofBlock[cell].see(loan);
            writeOutstanding(block, loan, number, today, *filter.dueDates);
        },
        [&](int cell) {
            written.follow(ofBlock[cell]);
            ofBlock[cell] = OldestFirst();
            if (!written.holds())
                throw LoanFileChanged();
        });
    flushed(stdout);
}

// Loans in any order: each line is made on the thread that read the loan and kept until the order is known.
void writeOutstandingSorted(const DataFolder& folder, const OutstandingFilter& filter, TDateTime today) {
    FoldCells<KeptLines> linesOn;
    const auto open = outstanding(
        folder, filter, today,
        [&](int cell, const LoanRecordView& loan, RecordNumber number) {
            writeOutstanding(linesOn[cell].next(), loan, number, today, *filter.dueDates);
        },
        OpenMode::CheckedIfThere);
    // Lines that lie one after another are written together.
    QByteArrayView run;
    const auto writeRun = [&run] {
        if (!run.isEmpty() && std::fwrite(run.data(), 1, size_t(run.size()), stdout) != size_t(run.size()))
            throw EInOutError::ofOutput(errno);
    };
    for (const DescribedLoan& loan : open.found) {
        const QByteArrayView line = linesOn[loan.cell].line(loan.index);
        if (!run.isEmpty() && run.data() + run.size() == line.data()) {
            run = QByteArrayView(run.data(), run.size() + line.size());
            continue;
        }
        writeRun();
        run = line;
    }
    writeRun();
    flushed(stdout);
    open.throwFailure();
}

int run(const Invocation& invocation) {
    OutstandingFilter filter;
    if (invocation.isSet("lent") && invocation.isSet("borrowed"))
        refuse(QStringLiteral("--lent и --borrowed заедно не оставят нищо"));
    if (invocation.isSet("lent") || invocation.isSet("borrowed"))
        filter.lent = invocation.isSet("lent");
    if (invocation.isSet("older-than"))
        filter.olderThanDays = int(std::min<qint64>(number(invocation.value("older-than"), "--older-than", 0),
                                                    std::numeric_limits<int>::max()));
    if (invocation.isSet("person"))
        filter.person = toWin1251(invocation.value("person"));
    qint64 dueWithin = 0;
    if (invocation.isSet("due-within"))
        dueWithin = std::min<qint64>(number(invocation.value("due-within"), "--due-within", 0), 1'000'000);
    const bool byDueDay = invocation.isSet("overdue") || invocation.isSet("due-within");
    const DataFolder& folder = invocation.dataFolder;
    refuseUnreadable(folder, {loanFileName, dueDatesFileName});
    return running(folder, standardOutput(), [&] {
        const TDateTime today = Now();
        const DueDates dates = byDueDay ? readDueDates(folder) : dueDatesOrSaidWhyNot(folder);
        filter.dueDates = &dates;
        if (byDueDay) // --due-within counts the overdue in; --overdue alone asks for the days before today
            filter.dueBefore = dayOf(today).addDays(invocation.isSet("due-within") ? dueWithin + 1 : 0);
        const Partial<bool> inFileOrder = outstandingInFileOrder(folder, filter, today, OpenMode::CheckedIfThere);
        // A partial record at the end ends both readings after every whole one: the loans before it in file
        // order are written as read, not kept.
        const bool wholeRecordsRead =
            !inFileOrder.failure || inFileOrder.failure->kind() == EInOutError::Kind::ReadBeyondEnd;
        if (inFileOrder.found && wholeRecordsRead)
            writeOutstandingAsRead(folder, filter, today);
        else
            writeOutstandingSorted(folder, filter, today);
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
