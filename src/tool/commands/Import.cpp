// `import`: loans from a CSV or JSON file (an export, or a spreadsheet's) checked whole, then added.
#include "tool/Arguments.h"
#include "tool/ExitStatus.h"
#include "tool/Failure.h"
#include "tool/Results.h"

#include "store/exchange/Import.h"
#include "store/exchange/InputBuffer.h"
#include "store/exchange/Output.h"
#include "store/files/DataFolder.h"
#include "store/files/IoError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <limits>

#include <unistd.h>

namespace {

// Where an import reads from: a file, or standard input for "-"; refused when it cannot be opened. Its name
// in messages.
QString openInput(const Invocation& invocation, QFile& input) {
    const QString given = invocation.operands.isEmpty() ? QString() : invocation.operands.first();
    if (invocation.operands.isEmpty())
        refuse(QStringLiteral("import иска файл (- е стандартният вход)"));
    if (given.isEmpty())
        refuse(emptyPath());
    const bool standardInput = given == QLatin1String("-");
    const QString name = standardInput ? QStringLiteral("стандартния вход") : invocation.path(given);
    // Records read as text would come back as loans of nonsense, and be appended to the file being read.
    if (isDataFile(standardInput ? QStringLiteral("/dev/stdin") : name, invocation.dataFolder))
        refuse(QStringLiteral("%1 е файл с данни на Korvanta: внасят се файлове CSV и JSON").arg(name));
    if (!standardInput && QFileInfo(name).isDir())
        refuse(EInOutError::ofInput(QString::fromLocal8Bit(std::strerror(EISDIR))).textNaming(name));
    // Standard input has no name to look at again: a file given by name is read only while the name still
    // stands for it.
    if (!standardInput)
        input.setFileName(name);
    const bool opened = standardInput ? input.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered)
                                      : input.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (!opened)
        refuse(EInOutError::ofInput(input.errorString()).textNaming(name));
    return name;
}

int run(const Invocation& invocation) {
    // The file says what it is; a --format given must agree with it.
    const QString format = invocation.isSet("format") ? invocation.value("format") : QString();
    if (invocation.isSet("format") && format != QLatin1String("csv") && format != QLatin1String("json"))
        refuse(QStringLiteral("--format иска csv или json"));
    QFile input;
    const QString name = openInput(invocation, input);
    const DataFolder& folder = invocation.dataFolder;
    return running(folder, standardOutput(), [&] {
        ImportPlan plan;
        try {
            // A file is read twice, checked and then written, and its loans are never held at once; a pipe
            // is read once, its loans held until they are written.
            plan = input.isSequential() ? readImport(input) : checkImport(input);
        } catch (const EInOutError& failure) {
            if (failure.of() != EInOutError::Of::Input)
                throw;
            refuse(failure.textNaming(name));
        }
        const QString found = plan.format == ImportFormat::Json ? QStringLiteral("json") : QStringLiteral("csv");
        if (!format.isEmpty() && format != found)
            refuse(QStringLiteral("%1 е %2 (%3), а --format казва %4; нищо не е записано")
                       .arg(name, found.toUpper(),
                            found == QLatin1String("json") ? QStringLiteral("започва с [ или {")
                                                           : QStringLiteral("не започва с [ или {"),
                            format));
        if (!plan.problems.empty()) {
            Output lines(stdout);
            for (const ImportProblem& problem : plan.problems)
                lines.utf8(plan.problemText(problem).toUtf8()).utf8("\n");
            if (plan.problemsNotKept > 0)
                lines.utf8("… още грешки: ").number(plan.problemsNotKept).utf8("\n");
            lines.flush();
            complain(QStringLiteral("грешки в %1: %2; нищо не е записано").arg(name).arg(plan.problemCount()));
            return Exit::finding;
        }
        if (!invocation.isSet("yes")) {
            Output(stdout).utf8(importPreview(plan, std::numeric_limits<size_t>::max(), 10)).flush();
            if (plan.count() > 0)
                say(QStringLiteral("Добавете --yes, за да ги добавите.\n"));
            return Exit::done;
        }
        const ImportWritten written = writeImport(folder, plan, &input);
        say(written.loans == 0 ? QStringLiteral("Няма заеми за внос; нищо не е записано.\n")
                               : QStringLiteral("Добавени заеми: %1; нови заглавия в каталога: %2.\n")
                                     .arg(written.loans)
                                     .arg(written.newTitles));
        return Exit::done;
    });
}

} // namespace

const Command& importCommand() {
    static const Command command{
        .name = "import",
        .summary = "добавя заеми от CSV или JSON (от export или от таблица)",
        .description = R"(Добавя заемите от ФАЙЛ (- е стандартният вход), CSV или JSON в UTF-8, в края на файла
със заемите: колоните на export или тези на таблица (person, phone, title, kind,
direction, loan_date, return_date). Първо се проверява всеки ред: при грешка нищо не се
записва, грешките се изреждат, изход 1. Без --yes само показва какво би добавило.)",
        .options = {formatOption("csv json", "csv или json",
                                 "csv or json: when given, it must agree with what the file is."),
                    yesOption("наистина добавя заемите",
                              "Adds the loans; without it the command only shows what it would add.")},
        .operands = {.names = {"ФАЙЛ", "FILE"}, .value = Value::File, .most = 1},
        .run = run};
    return command;
}
