/*
 * Turns trouble raised as exceptions into one line on standard error and an exit status. A
 * command's work goes through `running`, which checks where the results go and leaves the rest to
 * `exitStatus`; there each kind of failure is worded and handed to `fail`. Two helpers deal with
 * the data files themselves: one refuses files that cannot be read, the other complains and
 * carries on without due dates.
 */
#include "tool/Failure.h"

#include "tool/ExitStatus.h"
#include "tool/Results.h"

#include "store/exchange/Export.h"
#include "store/exchange/Output.h"
#include "store/exchange/Statement.h"
#include "store/files/IoError.h"
#include "store/text/OneLine.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

void refuse(const QString& words) {
    throw Refused{words};
}

void complain(const QString& words) {
    std::fprintf(stderr, "korvanta-tool: %s\n", oneLine(words).toUtf8().constData());
}

int fail(const QString& words) {
    complain(words);
    return Exit::trouble;
}

QString described(const EInOutError& error) {
    // A failure that left something behind says what after the system's words, rather than on a next line.
    const QString text = error.text();
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    if (lineEnd < 0)
        return QStringLiteral("%1 (%2)").arg(error.words(), text);
    // With the words W and the text "A\nB" this gives "W (A) B": the system's reason in brackets,
    // then what was left behind.
    return QStringLiteral("%1 (%2) %3").arg(error.words(), text.left(lineEnd), text.mid(lineEnd + 1));
}

int exitStatus(const std::function<int()>& work, const QString& outputName) {
    try {
        return work();
    } catch (const Refused& refused) {
        return fail(refused.words);
    } catch (const EInOutError& error) {
        return fail(error.of() == EInOutError::Of::OwnFile ? described(error) : error.textNaming(outputName));
    } catch (const DueDatesRefused& refused) {
        return fail(refused.text());
    } catch (const LoanFileChanged&) {
        return fail(QStringLiteral("файлът със заемите се промени по време на четенето; опитайте отново"));
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("няма достатъчно памет"));
    }
}

int running(const DataFolder& folder, const QString& outputName, const std::function<int()>& work) {
    // The check runs inside the guarded work, so that its refusal is caught and worded like any
    // other, before `work` has written anything.
    return exitStatus(
        [&] {
            // A standard output sent into a data file (`>> datastr.kvt`) would write the results among the records.
            if (outputName == standardOutput() && isDataFile(QStringLiteral("/dev/stdout"), folder))
                refuse(QStringLiteral("стандартният изход е файл с данни на Korvanta: пренасочете го другаде"));
            return work();
        },
        outputName);
}

DueDates dueDatesOrSaidWhyNot(const DataFolder& folder) {
    try {
        // Only a refusal becomes an empty result; any other failure passes on to the caller.
        return readDueDates(folder);
    } catch (const DueDatesRefused& refused) {
        complain(QStringLiteral("сроковете не се показват: %1").arg(refused.text()));
        return {};
    }
}

void refuseUnreadable(const DataFolder& folder, std::initializer_list<const char*> names) {
    const auto reason = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    for (const char* name : names) {
        const QString path = folder.filePath(name);
        const QByteArray file = QFile::encodeName(path);
        struct stat status {};
        if (::stat(file.constData(), &status) != 0) {
            // A file that does not exist is skipped; any other failure of stat, such as a folder
            // that may not be searched, is refused.
            if (errno == ENOENT)
                continue;
            refuse(QStringLiteral("не мога да прочета %1: %2").arg(path, reason(errno)));
        }
        if (S_ISDIR(status.st_mode))
            refuse(QStringLiteral("%1 е папка, а не файл").arg(path));
        // stat follows links, so a link to a regular file passes, while a pipe or a device does
        // not.
        if (!S_ISREG(status.st_mode))
            refuse(QStringLiteral("%1 не е обикновен файл").arg(path));
        if (::access(file.constData(), R_OK) != 0)
            refuse(QStringLiteral("не мога да прочета %1: %2").arg(path, reason(errno)));
    }
}
