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

int run(const Invocation& invocation) {
    if (invocation.operands.isEmpty())
        refuse(QStringLiteral("merge иска другото копие: папка с файловете му или файл със заеми"));
    if (invocation.operands.first().isEmpty())
        refuse(emptyPath());
    const QString path = invocation.path(invocation.operands.first());
    const DataFolder& folder = invocation.dataFolder;
    return running(folder, standardOutput(), [&] {
        try {
            const OtherCopy other = otherCopyAt(path, folder);
            // Another program that writes this copy between the reading and the write: read it again.
            constexpr int mostReadings = 5;
            for (int reading = 1;; ++reading) {
                const MergePlan plan = planMerge(folder, other);
                Output preview(stdout);
                writeMergePreview(preview, plan, std::numeric_limits<qint64>::max());
                preview.flush();
                const int status = plan.hasDifferences() ? Exit::finding : Exit::done;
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
        "merge",
        "ДРУГО [--yes]",
        "слива в тези данни заемите, връщанията и каталога на друго копие",
        "Слива друго копие на данните в това: ДРУГО е папка с неговите файлове или файл със заеми\n"
        "с всяко име (копието при конфликт, което оставя програма за синхронизиране), с items.txt\n"
        "до него. ДРУГО само се чете; папката с данните под всяко име се отказва.\n"
        "Заем е един и същ в двете копия, когато всичко освен датата на връщане е еднакво; броят се\n"
        "с повторенията. Заемите, които тук липсват, се добавят в реда на другото копие наведнъж;\n"
        "заем, отворен тук и върнат там, получава датата на връщане оттам; върнат тук и отворен\n"
        "там или върнат и в двете на различни дни остава както е тук и се изрежда. Каталогът\n"
        "получава заглавията, които му липсват, а заемите без срок тук – срока оттам (различен\n"
        "срок остава и се изрежда). Без --yes само показва какво би направило, по хора.\n"
        "Изход: 0 слято или няма какво, 1 има изредени разлики и нищо не е записано, 2 при проблем.",
        {{"yes", 0, nullptr, "наистина слива"}},
        1,
        run};
    return command;
}
