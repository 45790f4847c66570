// Kills at random moments of `korvanta-tool import --yes`, each followed by the next Korvanta command
// (`check`): the loan file is then byte for byte as before the import or as after it, never half imported.
// KORVANTA_IMPORT_LOANS and KORVANTA_IMPORT_KILLS set the size and the number of kills (tests/reliability/
// README.md gives the command for a million loans and 50 kills); KORVANTA_TOOL the command run.
#include "WorkFolder.h"
#include "store/files/DataFolder.h"
#include "store/files/LoanRecord.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long fromEnvironment(const char* name, long otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? std::atol(value) : otherwise;
}

QString tool() {
    const char* given = std::getenv("KORVANTA_TOOL");
    return given && *given ? QString::fromLocal8Bit(given) : QStringLiteral(KORVANTA_TOOL);
}

// A spreadsheet's rows, each a new loan with a title of its own.
QByteArray sheetOf(long loans) {
    QByteArray sheet = "person;phone;title;kind;direction;loan_date\r\n";
    sheet.reserve(loans * 48);
    for (long row = 0; row < loans; ++row)
        sheet += "Person " + QByteArray::number(row % 997) + ";" + QByteArray::number(row) + ";Title " +
                 QByteArray::number(row % 5000) + ";Книга;" + (row % 2 ? "дадено" : "взето") + ";07.03.2024\r\n";
    return sheet;
}

QStringList importArguments(const WorkFolder& folder, const QString& sheet) {
    return {QStringLiteral("-C"),
            folder.path(),
            QStringLiteral("import"),
            QStringLiteral("--format"),
            QStringLiteral("csv"),
            QStringLiteral("--yes"),
            sheet};
}

int runTool(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(tool(), arguments);
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(ImportKillTest, AKilledImportIsWholeOrNotThereAfterTheNextCommand) {
    const long loans = fromEnvironment("KORVANTA_IMPORT_LOANS", 20000);
    const long kills = fromEnvironment("KORVANTA_IMPORT_KILLS", 8);
    WorkFolder source;
    const QString sheet = source.path() + QStringLiteral("/sheet.csv");
    {
        QFile file(sheet);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray rows = sheetOf(loans);
        ASSERT_EQ(file.write(rows), rows.size());
    }
    // The files before: two loans and a partial tail the append writes over, a catalogue ending in a Ctrl-Z.
    const QByteArray loansBefore = QByteArray(2 * loanRecordSize, '\0') + QByteArray(100, 'x');
    const QByteArray catalogueBefore = "Title 1|Книга\r\n\x1a";
    const auto prepare = [&](const WorkFolder& folder) {
        folder.write(loanFileName, loansBefore);
        folder.write(catalogueFileName, catalogueBefore);
    };

    // One import to its end: its time bounds the kills' moments, its files are the import's whole result.
    WorkFolder whole;
    prepare(whole);
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(runTool(importArguments(whole, sheet)), 0);
    const qint64 importNs = timer.nsecsElapsed();
    const QByteArray loansAfter = whole.read(loanFileName);
    const QByteArray catalogueAfter = whole.read(catalogueFileName);
    ASSERT_EQ(loansAfter.size(), (2 + loans) * loanRecordSize);

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    WorkFolder folder;
    long unchanged = 0, imported = 0, putBack = 0;
    // Kills until `kills` of them are made and one at least landed in the write (its journal left behind).
    for (long round = 0; round < kills || (putBack == 0 && round < 40 * kills); ++round) {
        prepare(folder);
        QProcess import;
        import.setStandardOutputFile(QProcess::nullDevice());
        import.setStandardErrorFile(QProcess::nullDevice());
        import.start(tool(), importArguments(folder, sheet));
        ASSERT_TRUE(import.waitForStarted());
        const qint64 moment = qint64(random.bounded(1.0) * double(importNs) * 1.05);
        usleep(useconds_t(moment / 1000));
        ::kill(pid_t(import.processId()), SIGKILL);
        import.waitForFinished(-1);
        const bool journalLeft = folder.exists(journalFileName);
        const int checked = runTool({QStringLiteral("-C"), folder.path(), QStringLiteral("check")});
        ASSERT_TRUE(checked == 0 || checked == 1) << "round " << round << ", seed " << seed;
        EXPECT_FALSE(folder.exists(journalFileName)) << "round " << round << ", seed " << seed;
        const QByteArray now = folder.read(loanFileName);
        const QByteArray catalogueNow = folder.read(catalogueFileName);
        ASSERT_TRUE((now == loansBefore && catalogueNow == catalogueBefore) ||
                    (now == loansAfter && catalogueNow == catalogueAfter))
            << "round " << round << ", seed " << seed << ": " << now.size() << " bytes, "
            << (now.size() - loansBefore.size()) / loanRecordSize << " loans of " << loans << " imported";
        (now == loansBefore ? unchanged : imported) += 1;
        putBack += journalLeft ? 1 : 0;
    }
    std::printf("[figures] %ld kills of a %ld-loan import (%.2f s whole), each followed by check: %ld as before, "
                "%ld as after, %ld of them put back from the journal (seed %u)\n",
                unchanged + imported, loans, double(importNs) / 1e9, unchanged, imported, putBack, seed);
    EXPECT_GT(putBack, 0);
}

} // namespace
