// `backup`: a dated copy of the data files in a new folder, put on disk.
#include "tool/Arguments.h"
#include "tool/ExitStatus.h"
#include "tool/Failure.h"
#include "tool/Results.h"

#include "store/files/Backup.h"
#include "store/text/OneLine.h"

namespace {

int run(const Invocation& invocation) {
    if (!invocation.operands.isEmpty() && invocation.operands.first().isEmpty())
        refuse(emptyPath());
    const DataFolder& data = invocation.dataFolder;
    const QString base =
        invocation.operands.isEmpty() ? data.filePath("backups") : invocation.path(invocation.operands.first());
    refuseUnreadable(data, {loanFileName, catalogueFileName, dueDatesFileName});
    return running(data, standardOutput(), [&] {
        const Backup backup = backUpInto(data, base);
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
        "backup",
        "[ПАПКА]",
        "копие на файловете с данни в нова папка с дата",
        "Копира двата файла и сроковете (duedates.txt), тези от тях, които ги има, в нова папка\n"
        "korvanta-ГГГГММДД-ЧЧММСС в ПАПКА (без ПАПКА: в backups в папката с данни), докато никое\n"
        "копие на програмата не пише в тях, и ги записва на диска.\n"
        "Ако копирането не успее, новата папка се премахва.",
        {},
        1,
        run};
    return command;
}
