// `merge`: another copy's loans, returns and catalogue brought into this one, after a preview.
#include "tool/Arguments.h"
#include "tool/ExitStatus.h"
#include "tool/Failure.h"
#include "tool/Results.h"

#include "store/exchange/Merge.h"
#include "store/exchange/Output.h"
#include "store/files/DataFolder.h"
#include "store/text/OneLine.h"

#include <cstdio>
#include <limits>

namespace {

// Reads the other copy once, then plans, previews and, with --yes, writes. The work runs inside
// running(), and both failures a merge can meet are turned into refusals there, at the end of the
// outer try.
int run(const Invocation& invocation) {
    if (invocation.operands.isEmpty())
        refuse(QStringLiteral("merge иска другото копие: папка с файловете му или файл със заеми"));
    // An operand can be given and still be empty, as a quoted shell variable that is not set; that
    // gets its own words before a path is made of it.
    if (invocation.operands.first().isEmpty())
        refuse(emptyPath());
    const QString path = invocation.path(invocation.operands.first());
    const DataFolder& folder = invocation.dataFolder;
    return running(folder, standardOutput(), [&] {
        try {
            const OtherCopy other = otherCopyAt(path, folder);
            // Another program that writes this copy between the reading and the write: read it again.
            constexpr int mostReadings = 5;
            // The loop has no condition of its own: it ends by a return or a throw. Each round
            // plans again from this folder and prints a new preview, so the plan written is the
            // one last shown.
            for (int reading = 1;; ++reading) {
                const MergePlan plan = planMerge(folder, other);
                Output preview(stdout);
                writeMergePreview(preview, plan, std::numeric_limits<qint64>::max());
                preview.flush();
                // Differences give the finding status on the two ways out that write nothing; a
                // merge that was written ends as done, even if its plan had differences.
                const int status = plan.hasDifferences() ? Exit::finding : Exit::done;
                // Asked before --yes, so copies with nothing to bring over end here with or
                // without it, and no hint to add --yes is printed.
                if (!plan.writesAnything())
                    return status;
                if (!invocation.isSet("yes")) {
                    say(QStringLiteral("Добавете --yes, за да слеете копията.\n"));
                    return status;
                }
                try {
                    const MergeWritten written = writeMerge(folder, plan);
                    say(mergedText(written) + QLatin1Char('\n'));
                    return Exit::done;
                } catch (const CopyChangedMeanwhile& changed) {
                    // Another round helps only when this copy changed, since `other` was read
                    // before the loop and is not read again. The fifth reading also gives up:
                    // rounds 1 to 4 may retry, round 5 rethrows. The throw leaves the outer try,
                    // whose handler below words the refusal.
                    if (!changed.here || reading == mostReadings)
                        throw;
                    say(QStringLiteral("Файлът със заемите се промени междувременно; чета отново.\n"));
                }
            }
        } catch (const MergeRefused& refused) {
            refuse(refused.reason);
        } catch (const CopyChangedMeanwhile& changed) {
            refuse(changed.here
                       ? QStringLiteral("файлът със заемите се променя непрекъснато; нищо не е слято")
                       : QStringLiteral("%1 се промени, докато се четеше; нищо не е записано").arg(oneLine(path)));
        }
    });
}

} // namespace

const Command& mergeCommand() {
    static const Command command{
        .name = "merge",
        .summary = "слива в тези данни заемите, връщанията и каталога на друго копие",
        .description = R"(Слива друго копие на данните в това: ДРУГО е папка с неговите файлове или файл със заеми
с всяко име (копието при конфликт, което оставя програма за синхронизиране). ДРУГО само се чете.
Липсващите тук заеми се добавят, а връщанията и сроковете оттам се пренасят; разликите се
изреждат. Без --yes само показва какво би направило, по хора.)",
        .options = {yesOption("наистина слива",
                              "Merges; without it the command only shows what it would add and stamp.")},
        .operands = {.names = {"ДРУГО", "OTHER"}, .value = Value::File, .most = 1},
        .run = run};
    return command;
}
