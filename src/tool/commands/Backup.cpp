// `backup`: a dated copy of the data files in a new folder, put on disk.
#include "tool/Arguments.h"
#include "tool/ExitStatus.h"
#include "tool/Failure.h"
#include "tool/Results.h"

#include "store/files/Backup.h"
#include "store/text/OneLine.h"

namespace {

int run(const Invocation& invocation) {
    // No operand and an empty one are different cases: none selects `backups` in the data folder,
    // while an empty string names no path and is refused before it can be resolved into one.
    if (!invocation.operands.isEmpty() && invocation.operands.first().isEmpty())
        refuse(emptyPath());
    const DataFolder& data = invocation.dataFolder;
    const QString base =
        invocation.operands.isEmpty() ? data.filePath("backups") : invocation.path(invocation.operands.first());
    // Runs before backUpInto(), so a data file that cannot be read stops the command before a new
    // folder is made.
    refuseUnreadable(data, {loanFileName, catalogueFileName, dueDatesFileName});
    return running(data, standardOutput(), [&] {
        const Backup backup = backUpInto(data, base);
        // Whether there was anything to copy is known only from the result, so the refusal comes
        // after the call and replaces the success line.
        if (backup.copied.isEmpty())
            refuse(QStringLiteral("в %1 няма %2 и %3: нищо не е копирано")
                       .arg(data.path(), QLatin1String(loanFileName), QLatin1String(catalogueFileName)));
        say(QStringLiteral("Копие: %1 (%2 файла)\n").arg(oneLine(backup.folder)).arg(backup.copied.size()));
        return Exit::done;
    });
}

} // namespace

const Command& backupCommand() {
    static const Command command{
        .name = "backup",
        .summary = "копие на файловете с данни в нова папка с дата",
        .description = R"(Копира файловете с данни и сроковете в нова папка korvanta-ГГГГММДД-ЧЧММСС в ПАПКА
(без ПАПКА: в backups в папката с данни) и ги записва на диска. Ако копирането не успее,
новата папка се премахва.)",
        .operands = {.names = {"[ПАПКА]", "[DIR]"}, .value = Value::Folder, .most = 1},
        .run = run};
    return command;
}
