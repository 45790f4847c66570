// `reopen`: undoes the return of a record marked returned by mistake.
#include "tool/Arguments.h"
#include "tool/ExitStatus.h"
#include "tool/Failure.h"
#include "tool/Results.h"
#include "tool/commands/OneRecord.h"

#include "store/exchange/LoanLine.h"
#include "store/exchange/Output.h"
#include "store/files/LoanFile.h"
#include "store/files/LoanWrites.h"

#include <cstring>

namespace {

// Shows the record first, then decides: one not returned and a missing --yes both end the run
// before anything is written, with the loan already on the screen.
int run(const Invocation& invocation) {
    if (invocation.operands.isEmpty())
        refuse(QStringLiteral("reopen иска номер на запис"));
    const RecordNumber record = recordNumber(invocation.operands.first());
    const DataFolder& folder = invocation.dataFolder;
    refuseUnreadable(folder, {loanFileName});
    return running(folder, standardOutput(), [&] {
        // This copy is kept until the end: it is what the user is shown and what the record on
        // disk is compared with before the write.
        const std::optional<TLoanRecord> loan = recordAt(folder, record);
        if (!loan)
            refuseMissingRecord(folder, record);
        const LoanRecordView entry = loan->view();
        Output line(stdout);
        describeLoan(line, entry, {.record = record, .returned = LoanLine::Returned::Always});
        // Flushed at once, so that the loan stands before whatever is said next about it.
        line.utf8("\n").flush();
        // Asked before --yes: a record with no return to undo is a finding either way, and the
        // user is not told to add an option that would not help.
        if (!entry.isReturned()) {
            complain(QStringLiteral("запис %1 не е върнат").arg(record));
            return Exit::finding;
        }
        if (!invocation.isSet("yes")) {
            say(QStringLiteral("Добавете --yes, за да отмените връщането.\n"));
            return Exit::done;
        }
        // Written only onto the loan shown: another program may have put a different one at this number
        // since it was read, as the overview checks it.
        const Reopening reopened = reopenRecord(folder, record, [&](const LoanRecordView& onDisk, RecordNumber) {
            // All bytes of the record count, not just its return date: a changed amount or name at
            // the same number also stops the write.
            return std::memcmp(onDisk.image(), loan->data(), loanRecordSize) == 0;
        });
        // Every other outcome is refused in the same words, so the line below is said only after a
        // return was really undone.
        if (reopened != Reopening::Reopened)
            refuse(QStringLiteral("запис %1 се промени междувременно; нищо не е записано").arg(record));
        say(QStringLiteral("Запис %1 отново не е върнат.\n").arg(record));
        return Exit::done;
    });
}

} // namespace

const Command& reopenCommand() {
    static const Command command{
        .name = "reopen",
        .summary = "отменя връщането на запис, маркиран по грешка",
        .description = R"(Показва запис N (от 0 нагоре); с --yes отменя връщането му (датата на връщане става 0),
всичко друго остава байт по байт.)",
        .options = {yesOption("наистина отменя връщането",
                              R"(Undoes the return: writes 0 into the record's return date and every other byte as
it was.)")},
        .operands = {.names = {"N", "N"}, .most = 1},
        .run = run};
    return command;
}
