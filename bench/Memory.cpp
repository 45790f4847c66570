/*
 * Measures peak resident memory by visiting the windows or running an import in a separate
 * process, and compares it with the same visit on no data. A peak never falls during a process's
 * life, so each measurement needs a fresh one. The parent starts this same program with a flag and
 * a folder, the child walks the windows and prints its peak in KiB, and the parent reads that
 * number back. The import is measured from outside instead, through the usage the kernel reports
 * for the finished child.
 */
#include "Memory.h"

#include "WindowDriver.h"
#include "store/files/LoanFile.h"
#include "store/text/Win1251.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The process's peak resident memory in KiB.
long peakMemory() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The label is six characters long, so "VmHWM:   123456 kB" is cut to "123456 kB" and then
        // to 123456.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

// Runs in the child. The order follows a user's path: the main window is shown and painted first,
// then the list, the person box and the second window are used, and the peak is read last so that
// it covers all of it. The responder answers each box with true, so nobody has to be at the
// keyboard.
int measurePeakMemory(const QString& folder) {
    QDir::setCurrent(folder);
    Boxes::setResponder([](Boxes::Kind, const QString&) { return true; });
    auto windows = createWindows();
    showMainWindow(*windows);
    QApplication::processEvents();
    TForm1* form1 = windows->Form1.get();
    Program::release(form1->findChild<QLabel*>(QStringLiteral("Label9")));
    auto* people = form1->findChild<TListView*>(QStringLiteral("ListView2"));
    // With no files there may be no row to click. The click goes to the viewport, since that is
    // the widget of an item view that receives mouse events.
    if (people->count() > 0) {
        const QRect first = people->rowRect(0);
        QTest::mouseClick(people->viewport(), Qt::LeftButton, {}, QPoint(first.left() + 20, first.center().y()));
    }
    form1->findChild<QRadioButton*>(QStringLiteral("RadioButton2"))->click();
    auto* person = form1->findChild<QComboBox*>(QStringLiteral("ComboBox2"));
    QTest::sendKeyEvent(QTest::Click, person, Qt::Key(u'И'), QStringLiteral("и"), Qt::NoModifier);
    form1->findChild<QPushButton*>(QStringLiteral("BitBtn4"))->click();
    windows->Form2->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("Заглавие 1 "));
    windows->Form2->findChild<QPushButton*>(QStringLiteral("BitBtn2"))->click();
    std::printf("%ld\n", peakMemory());
    return 0;
}

// Runs in the child, for the overview window alone. Pages, sorting and filtering come only after
// the reading is done, so they work on the full data.
int measureOverviewMemory(const QString& folder) {
    QDir::setCurrent(folder);
    Boxes::setResponder([](Boxes::Kind, const QString&) { return true; });
    auto overview = showOverviewAlone();
    // Sleeps until events arrive instead of spinning, and checks again after each batch.
    while (!overview->hasRead())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (int page = 0; page < overview->tabs()->count(); ++page) {
        // Events are processed after each switch so that the page is laid out and painted before
        // the next one replaces it.
        overview->tabs()->setCurrentIndex(page);
        QApplication::processEvents();
    }
    overview->tabs()->setCurrentIndex(0);
    overview->showChoice()->setCurrentIndex(2);
    for (int column = 0; column < LoansModel::ColumnCount; ++column)
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder})
            overview->loansView()->sortByColumn(column, order);
    // Filters and then clears, so the peak covers both the narrowed list and its return to full
    // length.
    overview->textFilter()->setText(QStringLiteral("а"));
    overview->textFilter()->clear();
    overview->loansView()->sortByColumn(LoansModel::Person, Qt::AscendingOrder);
    std::printf("%ld\n", peakMemory());
    return 0;
}

namespace {

// Only the last line of the child's output is taken as the number, so anything printed before it
// does no harm. The wait is limited to ten minutes.
long peakMemoryIn(const QString& folder, const char* visit = "--peak-memory") {
    QProcess child;
    child.setProcessEnvironment(launcherEnvironment());
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(visit), folder});
    child.waitForFinished(600000);
    return child.readAllStandardOutput().trimmed().split('\n').last().toLong();
}

long peakMemoryOf(int loans) {
    return peakMemoryIn(dataset(loans).folder);
}

// Memory for each catalogue line and each row of the loans list, above a start with no files: a file of
// `count` lines or loans is visited as every other dataset is.
void printMemoryPerEntry(long empty) {
    constexpr int count = 200000;
    const auto bytesPerEntry = [empty](const char* name, const QByteArray& contents) {
        QTemporaryDir folder;
        QFile file(folder.filePath(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
        file.write(contents);
        // Closing flushes the contents to disk before the child opens the file; the temporary
        // folder lasts until the lambda returns, after the child has ended.
        file.close();
        // KiB above the empty start, turned into bytes and shared among the entries: 97656 KiB
        // more gives 97656 * 1024 / 200000, about 500 bytes each.
        return (peakMemoryIn(folder.path()) - empty) * 1024.0 / count;
    };
    QByteArray lines;
    QByteArray loans;
    for (int i = 0; i < count; ++i) {
        lines += toWin1251(QStringLiteral("Заглавие номер %1|Диск\r\n").arg(i));
        TLoanRecord loan;
        loan.setPersonName(toWin1251(QStringLiteral("Иван Петров")));
        loan.setTitle(toWin1251(QStringLiteral("Заглавие номер %1").arg(i)));
        loan.setKind(toWin1251(QStringLiteral("Диск")));
        loan.setLent(true);
        // The remainder is taken first, so the values run from 45358.5 to 46357.5 in steps of one
        // and then repeat.
        loan.setLoanDate(45358.5 + i % 1000);
        // Records are laid end to end with nothing between them, each exactly loanRecordSize
        // bytes.
        loans.append(loan.data(), loanRecordSize);
    }
    std::printf("\n%-20s %8s %12s\n", "memory per entry", "entries", "bytes");
    const struct {
        const char* name;
        const char* file;
        QByteArray contents;
        // The most bytes an entry may take; a result equal to it still counts as met.
        double bound;
    } cases[] = {{"CatalogueLine", "items.txt", lines, 600},
                 {"EmptyCatalogueLine", "items.txt", QByteArray(count, '\r'), 400},
                 {"LoansListRow", loanFileName, loans, 700}};
    for (const auto& entry : cases) {
        const double bytes = bytesPerEntry(entry.file, entry.contents);
        std::printf("%-20s %8d %12.0f <= %.0f: %s\n", entry.name, count, bytes, entry.bound,
                    bytes <= entry.bound ? "met" : "NOT MET");
    }
}

// The peak resident memory in KiB of `korvanta-tool import --yes` of an export of `loans` loans into an empty
// folder (the export made first, untimed), the child's own as the system counted it.
long importPeakMemory(int loans) {
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/KorvantaTool");
    QTemporaryDir target;
    const QString exported = target.filePath(QStringLiteral("export.csv"));
    QProcess::execute(tool, {QStringLiteral("-C"), dataset(loans).folder, QStringLiteral("export"),
                             QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("-o"), exported});
    // Encoded before the fork and kept in named variables: the child then only makes plain system
    // calls, and the pointers in its argument list stay valid.
    const QByteArray program = QFile::encodeName(tool);
    const QByteArray folder = QFile::encodeName(target.path());
    const QByteArray input = QFile::encodeName(exported);
    // A direct fork lets wait4 report the usage of this one child, where getrusage would give the
    // largest of all children waited for so far.
    const pid_t child = fork();
    if (child == 0) {
        // Keeps the tool's output out of the printed table.
        const int nowhere = ::open("/dev/null", O_WRONLY);
        if (nowhere < 0 || ::dup2(nowhere, STDOUT_FILENO) < 0)
            _exit(126);
        const char* arguments[] = {
            program.constData(), "-C",   folder.constData(), "import", "--format", "csv", "--yes",
            input.constData(),   nullptr};
        ::execv(program.constData(), const_cast<char* const*>(arguments));
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the parent, which exit would run and flush a second time.
        _exit(127);
    }
    int status = 0;
    rusage used{};
    // A child that was killed by a signal or ended with a nonzero code, 126 and 127 above
    // included, gives -1 instead of a figure.
    if (::wait4(child, &status, 0, &used) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    // Linux reports this in KiB, the same unit as peakMemory.
    return used.ru_maxrss;
}

} // namespace

// Each group has its own baseline, because the main windows, the overview and the import tool each
// need a different amount before any data is loaded.
void printPeakMemory() {
    const long empty = peakMemoryOf(0);
    std::printf("\n%-20s %8s %12s\n", "peak memory", "loans", "MiB");
    std::printf("%-20s %8d %12.1f\n", "PeakMemory", 0, empty / 1024.0);
    for (const int loans : sizes) {
        // With 81920 KiB for the empty start and 133120 KiB for this size, above is 50 MiB, which
        // meets the limit, and the total printed is 130.0.
        const double above = (peakMemoryOf(loans) - empty) / 1024.0;
        std::printf("%-20s %8d %12.1f above no files: %s\n", "PeakMemory", loans, above + empty / 1024.0,
                    above <= 64 ? "<= 64 MiB, met" : "<= 64 MiB, NOT MET");
    }
    printMemoryPerEntry(empty);
    const long emptyOverview = peakMemoryIn(dataset(0).folder, "--overview-memory");
    std::printf("%-20s %8d %12.1f\n", "OverviewMemory", 0, emptyOverview / 1024.0);
    for (const int loans : {100000, 1000000}) {
        const long peak = peakMemoryIn(dataset(loans).folder, "--overview-memory");
        const double above = (peak - emptyOverview) / 1024.0;
        std::printf("%-20s %8d %12.1f above no files: %s\n", "OverviewMemory", loans, peak / 1024.0,
                    above <= 64 ? "<= 64 MiB, met" : "<= 64 MiB, NOT MET");
    }
    // The import of an export, against one of no loans (the header alone).
    const long emptyImport = importPeakMemory(0);
    std::printf("%-20s %8d %12.1f\n", "ImportMemory", 0, emptyImport / 1024.0);
    for (const int loans : {100000, 1000000}) {
        const long peak = importPeakMemory(loans);
        const double above = (peak - emptyImport) / 1024.0;
        std::printf("%-20s %8d %12.1f above no loans: %s\n", "ImportMemory", loans, peak / 1024.0,
                    above <= 64 ? "<= 64 MiB, met" : "<= 64 MiB, NOT MET");
    }
}
