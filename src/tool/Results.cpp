/*
 * Writes a command's text to standard output, and settles whether results go there or to the file
 * of `-o`. The output is opened before the command's work begins, and its name then goes to
 * running() for use in messages.
 */
#include "tool/Results.h"

#include "tool/Arguments.h"
#include "tool/ExitStatus.h"
#include "tool/Failure.h"

#include "store/exchange/Output.h"
#include "store/exchange/OutputFile.h"
#include "store/files/IoError.h"

#include <cerrno>

QString standardOutput() {
    return QStringLiteral("стандартния изход");
}

void say(const QString& text) {
    Output(stdout).utf8(text.toUtf8()).flush();
}

void flushed(std::FILE* file) {
    if (std::fflush(file) != 0)
        throw EInOutError::ofOutput(errno);
}

int show(const DataFolder& folder, const QString& text) {
    return running(folder, standardOutput(), [&] {
        say(text);
        return Exit::done;
    });
}

Option outputOption(const char* help, const char* manual) {
    return {.name = "output",
            .letter = 'o',
            .value = Value::File,
            .valueName = {"ФАЙЛ", "FILE"},
            .help = help,
            .manual = manual};
}

void openOutput(const Invocation& invocation, OutputFile& output) {
    const QString given = invocation.value("output");
    // An OutputFile left unopened stands for standard output, so both cases just return. A set but
    // empty `-o` passes this test and is refused below.
    if (!invocation.isSet("output") || given == QLatin1String("-"))
        return;
    if (given.isEmpty())
        refuse(emptyPath());
    if (const auto refused = output.open(invocation.path(given), invocation.dataFolder, given))
        refuse(*refused);
}

QString nameOf(const OutputFile& output) {
    return output.isStandardOutput() ? standardOutput() : output.name();
}
