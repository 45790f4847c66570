// `check`: what the program reads without a word in the data files, a line a finding.
#include "tool/Command.h"
#include "tool/ExitStatus.h"
#include "tool/Failure.h"
#include "tool/Results.h"

#include "store/files/DueDates.h"
#include "store/ledger/Findings.h"

namespace {

int run(const Invocation& invocation) {
    const DataFolder& folder = invocation.dataFolder;
    refuseUnreadable(folder, {loanFileName, catalogueFileName, dueDatesFileName});
    return running(folder, standardOutput(), [&folder] {
        // The findings are complete before a line is printed, so a failure while reading the files
        // leaves no partial list on standard output.
        const std::vector<Finding> findings = check(folder);
        QString lines;
        for (const Finding& found : findings) {
            // A finding without a place gets the shorter form, file and text. Both forms pass
            // their strings to one arg() call, which substitutes them in a single pass, so a "%1"
            // inside a finding's text stays as it is.
            const QString where = placeText(found);
            lines += where.isEmpty() ? QStringLiteral("%1: %2\n").arg(found.file, found.what)
                                     : QStringLiteral("%1, %2: %3\n").arg(found.file, where, found.what);
        }
        say(findings.empty() ? QStringLiteral("Няма забележки.\n") : lines);
        // The status repeats the test that chose the text, so a script can tell findings from none
        // without parsing the output.
        return findings.empty() ? Exit::done : Exit::finding;
    });
}

} // namespace

const Command& checkCommand() {
    static const Command command{
        .name = "check",
        .summary = "какво програмата приема мълчаливо във файловете",
        .description = R"(Какво програмата приема мълчаливо във файловете с данни: непълен запис, дълги текстове,
невъзможни дати, повреден каталог или duedates.txt. Нищо не записва.
Изход: 0 без забележки, 1 със забележки, 2 ако файл не може да се прочете.)",
        .run = run};
    return command;
}
