// `due`: a record's own due date shown, set or taken away, and the default period for the loans without one.
#include "tool/Arguments.h"
#include "tool/ExitStatus.h"
#include "tool/Failure.h"
#include "tool/Results.h"
#include "tool/commands/OneRecord.h"

#include "store/exchange/LoanLine.h"
#include "store/exchange/Output.h"
#include "store/files/DueDates.h"
#include "store/files/LoanFile.h"

namespace {

// An empty value means that no default period is set, both for the period read from the folder and
// for the one about to be written.
QString defaultPeriodText(std::optional<int> days) {
    return days ? QStringLiteral("%1 дни след деня на заема").arg(*days) : QStringLiteral("няма");
}

// Serves both `--default` and `--off`. Once the pair is refused, `days` alone tells them apart: a
// number for `--default`, empty for `--off`.
int defaultPeriod(const Invocation& invocation) {
    if (invocation.isSet("default") && invocation.isSet("off"))
        refuse(QStringLiteral("--default и --off заедно си противоречат"));
    if (!invocation.operands.isEmpty() || invocation.isSet("clear"))
        refuse(QStringLiteral("--default и --off са за всички заеми: без номер на запис и без --clear"));
    std::optional<int> days;
    if (invocation.isSet("default")) {
        const qint64 given = number(invocation.value("default"), "--default", 0);
        // Compared while still a qint64, because the cast to int below could wrap a huge number
        // into the permitted range: 4294967297 would become 1.
        if (given > mostDefaultDays)
            refuse(QStringLiteral("--default: най-много %1 дни").arg(mostDefaultDays));
        days = int(given);
    }
    const DataFolder& folder = invocation.dataFolder;
    refuseUnreadable(folder, {dueDatesFileName});
    return running(folder, standardOutput(), [&] {
        // Shows the period in force before the change, read from the folder. With `--yes` a second
        // line then gives the new one; without it the hint below names what would be set and
        // nothing is written.
        say(QStringLiteral("Срок по подразбиране: %1.\n").arg(defaultPeriodText(readDueDates(folder).defaultDays())));
        if (!invocation.isSet("yes")) {
            say(days ? QStringLiteral("Добавете --yes, за да стане %1 дни.\n").arg(*days)
                     : QStringLiteral("Добавете --yes, за да няма срок по подразбиране.\n"));
            return Exit::done;
        }
        changeDueDates(folder, [&](DueDates& dates) { dates.setDefaultDays(days); });
        say(QStringLiteral("Срокът по подразбиране вече е: %1.\n").arg(defaultPeriodText(days)));
        return Exit::done;
    });
}

int run(const Invocation& invocation) {
    // Tested first, because these options concern all loans and take no record number. A stray
    // operand or `--clear` beside them is refused in defaultPeriod().
    if (invocation.isSet("default") || invocation.isSet("off"))
        return defaultPeriod(invocation);
    const bool clear = invocation.isSet("clear");
    if (invocation.operands.isEmpty())
        refuse(QStringLiteral("due иска номер на запис и дата (или --clear), или --default ДНИ, или --off"));
    const RecordNumber record = recordNumber(invocation.operands.first());
    if (clear && invocation.operands.size() > 1)
        refuse(QStringLiteral("--clear маха срока: без дата"));
    // `due 3` gives one operand and only shows; `due 3 2026-05-01` gives two and sets; `due 3
    // --clear` gives one but is not a mere showing. Past the `onlyShown` return further down, an
    // empty `day` therefore always means that the date is to be cleared.
    const bool onlyShown = !clear && invocation.operands.size() < 2; // `due N` shows the loan and its due date
    std::optional<QDate> day;
    if (!clear && !onlyShown) {
        // The date is parsed before the data files are looked at, so a mistyped one is refused
        // with nothing shown or changed.
        day = dayFromText(invocation.operands.at(1).toUtf8());
        if (!day)
            refuse(QStringLiteral("\"%1\" не е дата: ГГГГ-ММ-ДД или ДД.ММ.ГГГГ, с ден от календара")
                       .arg(invocation.operands.at(1)));
    }
    const DataFolder& folder = invocation.dataFolder;
    refuseUnreadable(folder, {loanFileName, dueDatesFileName});
    return running(folder, standardOutput(), [&] {
        const std::optional<TLoanRecord> loan = recordAt(folder, record);
        // The rest of the lambda dereferences `loan`, so it relies on refuseMissingRecord() not
        // returning.
        if (!loan)
            refuseMissingRecord(folder, record);
        const DueDates before = readDueDates(folder);
        Output line(stdout);
        describeLoan(line, loan->view(), {.record = record});
        // The record's own date and the date that applies to it are asked for separately. The
        // default is added only when there is no own date: with a period of 14 days, a loan of
        // 2026-05-01 shows as having none of its own, then 2026-05-15 by default.
        const auto own = before.ownDue(loan->view(), record);
        own ? line.utf8(", срок ").day(startOfDay(*own)) : line.utf8(", без свой срок");
        if (const auto byDefault = before.dueOf(loan->view(), record); byDefault && !own)
            line.utf8(" (по подразбиране ").day(startOfDay(*byDefault)).utf8(")");
        if (loan->view().isReturned())
            line.utf8("; върнат е");
        // Flushed here because say() writes through an Output of its own; the warning, hint or
        // result must come after the loan's line.
        line.utf8("\n").flush();
        if (onlyShown)
            return Exit::done;
        // A slip of the year (2062 for 2026) shows as a day before the loan's.
        if (const QDate lent = dayOf(loan->view().loanDate()); day && lent.isValid() && *day < lent)
            say(QStringLiteral("Внимание: срокът %1 е преди деня на заема %2.\n")
                    .arg(day->toString("dd.MM.yyyy"), lent.toString("dd.MM.yyyy")));
        // A date before the loan's only draws the warning above and does not stop the change. The
        // warning comes ahead of this test, so it is seen in the trial run as well as with
        // `--yes`.
        if (!invocation.isSet("yes")) {
            say(day ? QStringLiteral("Добавете --yes, за да стане срокът %1.\n").arg(day->toString("dd.MM.yyyy"))
                    : QStringLiteral("Добавете --yes, за да махнете срока.\n"));
            return Exit::done;
        }
        // Both arms of the conditional must have the same type, so the result of clear() is cast
        // to void to match set(). That result is dropped: the message below is the same whether or
        // not the record had a date of its own.
        changeDueDates(
            folder, [&](DueDates& dates) { day ? dates.set(record, loan->view(), *day) : void(dates.clear(record)); });
        say(day ? QStringLiteral("Запис %1: срок %2.\n").arg(record).arg(day->toString("dd.MM.yyyy"))
                : QStringLiteral("Запис %1: без свой срок.\n").arg(record));
        return Exit::done;
    });
}

} // namespace

const Command& dueCommand() {
    static const Command command{
        .name = "due",
        .summary = "срок за връщане на заем и срок по подразбиране",
        .description = R"(Показва запис N (от 0 нагоре) и срока му; с --yes му дава срок ДАТА (ГГГГ-ММ-ДД или
ДД.ММ.ГГГГ) или с --clear маха срока му. --default ДНИ и --off са за срока по
подразбиране на заемите без свой. Сроковете са в duedates.txt до файла със заемите.)",
        .options = {{.name = "clear",
                     .help = "маха срока на запис N",
                     .manual = "Takes the own due date of record N away."},
                    daysOption("default", "срок по подразбиране: ДНИ дни след деня на заема",
                               R"(Makes every loan without a due date of its own due DAYS days after its loan date
(0 to 36500).)"),
                    {.name = "off",
                     .help = "без срок по подразбиране",
                     .manual = "No default period: a loan without a due date of its own has none (as at first)."},
                    yesOption("наистина записва",
                              "Writes the change; without it the command only shows the record or the period.")},
        .operands = {.most = 2},
        .forms = {"N [ДАТА|--clear] [--yes] | --default ДНИ|--off [--yes]",
                  "N [DATE|--clear] [--yes] | --default DAYS|--off [--yes]"},
        .run = run};
    return command;
}
