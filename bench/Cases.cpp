#include "Cases.h"

#include "WindowDriver.h"
#include "page/StatementPages.h"
#include "store/exchange/Statement.h"
#include "store/files/Catalogue.h"
#include "store/files/DueDates.h"
#include "store/files/LoanFile.h"
#include "store/files/LoanWrites.h"
#include "store/files/SystemFile.h"
#include "store/scan/Scan.h"
#include "store/text/Win1251.h"

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTabWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The processor time the calling thread has taken.
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The floor: reading the whole file from the system's cache in chunks into one small buffer used again
// for each, as a program that looks at every record must at least do.
void readWholeFile(benchmark::State& state, const char* name) {
    WorkCopy copy(int(state.range(0)));
    std::vector<char> chunk(64 * 1024);
    for (auto _ : state) {
        const int descriptor = ::open(name, O_RDONLY | O_CLOEXEC);
        while (::read(descriptor, chunk.data(), chunk.size()) > 0)
            benchmark::DoNotOptimize(chunk.data());
        ::close(descriptor);
    }
}

void Floor(benchmark::State& state) {
    readWholeFile(state, loanFileName);
}
void CatalogueFloor(benchmark::State& state) {
    readWholeFile(state, "items.txt");
}

// A start as the user has it: a new process, as the launcher starts it, from its first step to the main
// window painted with nothing left to do; the process reports the time itself.
void StartUp(benchmark::State& state) {
    WorkCopy copy(int(state.range(0)));
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(launcherEnvironment());
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start-up"), QDir::currentPath()});
        child.waitForFinished(-1);
        state.SetIterationTime(child.readAllStandardOutput().trimmed().split('\n').last().toDouble() / 1000);
    }
}

} // namespace

// `korvanta --overview` as the user has it: a new process, from its first step to the overview painted and a
// key answered (Ctrl+Tab turns its page), its rows arriving when they may; the process reports the time.
void OverviewStartUp(benchmark::State& state) {
    WorkCopy copy(int(state.range(0)));
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(launcherEnvironment());
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--overview-start-up"), QDir::currentPath()});
        child.waitForFinished(-1);
        state.SetIterationTime(child.readAllStandardOutput().trimmed().split('\n').last().toDouble() / 1000);
    }
}

// The files are read from before the application starts, as the program reads them.
int measureStartUp(int argc, char* argv[], std::chrono::steady_clock::time_point begun) {
    QDir::setCurrent(QString::fromLocal8Bit(argv[2]));
    TForm1Reading reading = startReadingFiles();
    QApplication application(argc, argv);
    auto windows = createWindows(std::move(reading));
    showPainted(*windows);
    std::printf("%.3f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count());
    return 0;
}

// As main.cpp starts the overview alone: the loan file read from before the application starts.
int measureOverviewStartUp(int argc, char* argv[], std::chrono::steady_clock::time_point begun) {
    QDir::setCurrent(QString::fromLocal8Bit(argv[2]));
    auto following = startFollowingLoans();
    QApplication application(argc, argv);
    auto overview = showOverviewAlone(startedIn(), std::move(following));
    waitUntilPainted(overview.get());
    QCoreApplication::postEvent(overview->tabs(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier));
    while (overview->tabs()->currentIndex() != 1)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("%.3f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count());
    return 0;
}

namespace {

void PeopleListRebuild(benchmark::State& state) {
    Program program(int(state.range(0)));
    program.openReturnPage();
    auto* lent = program.find<QRadioButton>("RadioButton1");
    auto* borrowed = program.find<QRadioButton>("RadioButton2");
    bool showLent = false;
    for (auto _ : state) {
        (showLent ? lent : borrowed)->click();
        showLent = !showLent;
    }
}

void LoansListFill(benchmark::State& state) {
    Program program(int(state.range(0)));
    program.openReturnPage();
    const QPoint busiest = program.showPerson(dataset(int(state.range(0))).data.busiestPerson);
    for (auto _ : state)
        program.clickPeopleList(busiest);
    state.counters["rows"] = program.find<TListView>("ListView3")->count();
}

void Keystroke(benchmark::State& state) {
    Program program(int(state.range(0)));
    auto* person = program.find<QComboBox>("ComboBox2");
    for (auto _ : state) {
        state.PauseTiming();
        person->setEditText(QString());
        state.ResumeTiming();
        QTest::sendKeyEvent(QTest::Click, person, Qt::Key(u'И'), QStringLiteral("и"), Qt::NoModifier);
    }
    state.counters["names"] = person->count();
}

void fillLoan(Program& program, const QString& title = QStringLiteral("Заглавие 1 — Мария")) {
    program.find<QLineEdit>("Edit1")->setText(title);
    program.find<QComboBox>("ComboBox2")->setEditText(QStringLiteral("Иван Петров"));
}

void saveLoans(benchmark::State& state, bool flush) {
    Program program(int(state.range(0)));
    auto* save = program.find<QPushButton>("BitBtn1");
    setFlushToDisk(flush);
    for (auto _ : state) {
        state.PauseTiming();
        fillLoan(program);
        state.ResumeTiming();
        save->click();
    }
    setFlushToDisk(true);
}

void Save(benchmark::State& state) {
    saveLoans(state, false);
}

// The first save after the program started: it reads the whole catalogue to learn its lines.
void SaveFirst(benchmark::State& state) {
    setFlushToDisk(false);
    for (auto _ : state) {
        state.PauseTiming();
        auto program = std::make_unique<Program>(int(state.range(0)));
        fillLoan(*program);
        state.ResumeTiming();
        program->find<QPushButton>("BitBtn1")->click();
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
    setFlushToDisk(true);
}

// A save with a title the catalogue does not hold yet: the line is appended and the quick-pick list takes
// the title in its sorted place.
void SaveNewTitle(benchmark::State& state) {
    Program program(int(state.range(0)));
    auto* save = program.find<QPushButton>("BitBtn1");
    setFlushToDisk(false);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fillLoan(program, QStringLiteral("Ново заглавие %1").arg(++round));
        state.ResumeTiming();
        save->click();
    }
    setFlushToDisk(true);
}

// The save's catalogue step alone, as the save above takes it: the first round reads the catalogue and
// appends the entry; later rounds find it among the lines kept from that reading, and read nothing while
// the file stays as that reading left it.
void CatalogueStep(benchmark::State& state) {
    WorkCopy copy(int(state.range(0)));
    const QByteArray title = toWin1251(QStringLiteral("Заглавие 1 — Мария"));
    const QByteArray kind = toWin1251(QStringLiteral("Диск"));
    const DataFolder folder = startedIn();
    for (auto _ : state)
        benchmark::DoNotOptimize(addCatalogueEntry(folder, title, kind));
}
void SaveFlushed(benchmark::State& state) {
    saveLoans(state, true);
}

void ReturnMarking(benchmark::State& state) {
    const int loans = int(state.range(0));
    Program program(loans);
    program.find<QRadioButton>("RadioButton2")->click(); // the last record is a borrowing
    program.openReturnPage();
    auto* giveBack = program.find<QPushButton>("BitBtn3");
    auto* loansList = program.find<TListView>("ListView3");
    const auto reopen = [](const LoanRecordView&, RecordNumber) { return true; };
    for (auto _ : state) {
        state.PauseTiming();
        rewriteReturnDate(program.windows->Form1->dataFolder(), loans - 1, reopen, 0); // open again for the next round
        program.clickPerson(dataset(loans).data.lastPerson);
        loansList->select(loansList->count() - 1);
        giveBack->setEnabled(true);
        state.ResumeTiming();
        giveBack->click();
    }
}

void searchFor(benchmark::State& state, const QString& text) {
    Program program(int(state.range(0)));
    program.openReturnPage();
    TForm2* search = program.windows->Form2;
    auto* searchText = search->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    auto* find = search->findChild<QPushButton*>(QStringLiteral("BitBtn2"));
    for (auto _ : state) {
        state.PauseTiming();
        program.find<QPushButton>("BitBtn4")->click();
        searchText->setText(text);
        state.ResumeTiming();
        find->click();
    }
}

void SearchOneTitle(benchmark::State& state) {
    searchFor(state, fromWin1251(dataset(int(state.range(0))).data.uniqueTitle));
}
void SearchNothing(benchmark::State& state) {
    searchFor(state, QStringLiteral("няма такова"));
}

// The companion command on a copy of the data, as a user runs it, its output thrown away; a backup's
// folder is removed after each round.
// Due dates for every tenth loan of the working copy, a week after its loan day (most of them past), in
// one write: 100,000 of them at 1,000,000 loans.
void giveEveryTenthLoanADueDate() {
    const DataFolder here(QDir::currentPath());
    std::vector<DueEntry> entries;
    readInFileOrder(here, OpenMode::Checked, [&](const LoanRecordView& loan, RecordNumber number) {
        if (number % 10 == 0)
            if (const QDate day = dayOf(loan.loanDate()); day.isValid())
                entries.push_back({number, loanFingerprint(loan), day.addDays(7)});
        return true;
    }).throwFailure();
    changeDueDates(here, [&](DueDates& dates) {
        for (const DueEntry& entry : entries)
            dates.set(entry);
    });
}

// The companion command beside the benchmark, as the package installs it beside the program.
QString toolPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/korvanta-tool");
}

// One run of the tool as a user runs it, its output thrown away: its exit status, or -1 when it did not end
// by itself.
int runToolOnce(const QStringList& arguments) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(toolPath(), arguments);
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void runTool(benchmark::State& state, const QStringList& command, bool withDueDates = false) {
    WorkCopy copy(int(state.range(0)));
    if (withDueDates)
        giveEveryTenthLoanADueDate();
    QTemporaryDir backups;
    QStringList arguments{QStringLiteral("-C"), QDir::currentPath()};
    arguments += command;
    if (command.first() == QLatin1String("backup"))
        arguments << backups.path();
    for (auto _ : state) {
        const int status = runToolOnce(arguments);
        if (status == -1 || status == 2)
            state.SkipWithError("korvanta-tool failed");
        state.PauseTiming();
        for (const QString& made : QDir(backups.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(backups.filePath(made)).removeRecursively();
        state.ResumeTiming();
    }
}

// What any backup must do, the floor of the tool's: both files copied into a new folder a megabyte at a
// time and each flushed to the disk. The folder is removed after each round.
void BackupFloor(benchmark::State& state) {
    WorkCopy copy(int(state.range(0)));
    std::vector<char> chunk(1 << 20);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir target;
        state.ResumeTiming();
        for (const char* name : {loanFileName, "items.txt"}) {
            const int source = ::open(name, O_RDONLY | O_CLOEXEC);
            const int copied = ::open(QFile::encodeName(target.filePath(QString::fromLatin1(name))).constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            for (ssize_t count; (count = ::read(source, chunk.data(), chunk.size())) > 0;) {
                if (::write(copied, chunk.data(), size_t(count)) != count)
                    state.SkipWithError("the floor's copy failed");
            }
            if (::fsync(copied) != 0)
                state.SkipWithError("the floor's flush failed");
            ::close(copied);
            ::close(source);
        }
        state.PauseTiming();
        target.remove();
        state.ResumeTiming();
    }
}

void ToolOutstanding(benchmark::State& state) {
    runTool(state, {QStringLiteral("outstanding")});
}
void ToolPeople(benchmark::State& state) {
    runTool(state, {QStringLiteral("people")});
}
void ToolExportCsv(benchmark::State& state) {
    runTool(state, {QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv")});
}
void ToolExportJson(benchmark::State& state) {
    runTool(state, {QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("json")});
}
void ToolCheck(benchmark::State& state) {
    runTool(state, {QStringLiteral("check")});
}
// The reminder's lines, with every tenth loan given a due date: the due dates read, every loan still out
// looked at, the overdue ones counted and the first five named.
void ToolRemind(benchmark::State& state) {
    runTool(state, {QStringLiteral("remind"), QStringLiteral("--print")}, true);
}
void ToolBackup(benchmark::State& state) {
    runTool(state, {QStringLiteral("backup")});
}
// Every person's pages as PDF into a device, which is written straight: the reading, the runs of people and
// the pages laid out.
void ToolStatementAll(benchmark::State& state) {
    const QStringList command{QStringLiteral("statement"), QStringLiteral("--all"), QStringLiteral("-o"),
                              QStringLiteral("/dev/null")};
    runTool(state, command);
    // Its peak memory, once more untimed: a run of people's loans and an entry a person, not the file.
    WorkCopy copy(int(state.range(0)));
    const QByteArray tool = QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/KorvantaTool"));
    std::vector<QByteArray> arguments{tool, "-C", QFile::encodeName(QDir::currentPath())};
    for (const QString& argument : command)
        arguments.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        state.counters["peak MiB"] = double(usage.ru_maxrss) / 1024;
}

// What a device that keeps nothing takes: the pages' bytes thrown away as the tool's /dev/null throws them.
class Discard : public QIODevice {
public:
    Discard() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override { return size; }
};

// The reading of `statement --all` alone, in runs as the tool reads them (of `statementRunLoans` at most), each
// statement handed out whole and let go: the part that must stay within 3 F.
void StatementReading(benchmark::State& state) {
    WorkCopy copy(int(state.range(0)));
    const DataFolder folder(QDir::currentPath());
    const DueDates dues = readDueDates(folder);
    for (auto _ : state) {
        size_t loans = 0;
        everyStatement(folder, dues, statementRunLoans,
                       [&](const Statement& statement) { loans += statement.lent.size() + statement.borrowed.size(); });
        benchmark::DoNotOptimize(loans);
    }
}

// The part of `ToolStatementAll` no reading of the file makes faster: the same statements, read untimed
// and held, laid out as the same PDF in this process. `ToolStatementAll` is measured above it.
void StatementLayout(benchmark::State& state) {
    WorkCopy copy(int(state.range(0)));
    const DataFolder folder(QDir::currentPath());
    std::vector<Statement> all;
    everyStatement(folder, readDueDates(folder), size_t(-1),
                   [&](const Statement& statement) { all.push_back(statement); });
    const TDateTime today = Now();
    for (auto _ : state) {
        Discard output;
        const auto writer = statementPdf(output, QStringLiteral("Korvanta: невърнати заеми"));
        StatementPages pages(*writer, today);
        for (const Statement& statement : all)
            pages.add(statement);
        pages.finish();
    }
}

// The round trip's second half: an export of the data, made once, imported into an empty folder: read,
// checked, written in one piece and flushed. The folder is emptied after each round.
struct ImportRound {
    WorkCopy copy;
    QTemporaryDir target;
    QString exported = QDir::current().filePath(QStringLiteral("export.csv"));

    explicit ImportRound(int loans) : copy(loans) {
        QProcess::execute(toolPath(),
                          {QStringLiteral("-C"), QDir::currentPath(), QStringLiteral("export"),
                           QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("-o"), exported});
    }
    bool isWhole(int loans) const {
        return QFileInfo(target.filePath(QString::fromLatin1(loanFileName))).size() == qint64(loans) * loanRecordSize;
    }
    void empty() {
        for (const char* name : {loanFileName, catalogueFileName})
            QFile::remove(target.filePath(QString::fromLatin1(name)));
    }
};

void ToolImport(benchmark::State& state) {
    ImportRound round(int(state.range(0)));
    const QStringList arguments{QStringLiteral("-C"),
                                round.target.path(),
                                QStringLiteral("import"),
                                QStringLiteral("--format"),
                                QStringLiteral("csv"),
                                QStringLiteral("--yes"),
                                round.exported};
    for (auto _ : state) {
        const int status = runToolOnce(arguments);
        state.PauseTiming();
        if (status != 0 || !round.isWhole(int(state.range(0)))) {
            state.SkipWithError("korvanta-tool import failed");
            break;
        }
        round.empty();
        state.ResumeTiming();
    }
}

// The floor of a merge: both copies' loan files read as the floor reads one.
void MergeFloor(benchmark::State& state) {
    WorkCopy copy(int(state.range(0)));
    std::vector<char> chunk(64 * 1024);
    for (auto _ : state) {
        for (const char* name : {loanFileName, loanFileName}) {
            const int descriptor = ::open(name, O_RDONLY | O_CLOEXEC);
            while (::read(descriptor, chunk.data(), chunk.size()) > 0)
                benchmark::DoNotOptimize(chunk.data());
            ::close(descriptor);
        }
    }
}

// Two copies grown apart in 1 % of their loans: the other copy holds loans of its own in place of the last
// half per cent of this one's (their titles changed by a letter), and has returned the loans still open in
// the half per cent before them. After each round this copy is put back as it was (untimed).
struct MergeRound {
    WorkCopy copy;
    QTemporaryDir other;
    qint64 size = QFileInfo(QString::fromLatin1(loanFileName)).size();
    std::vector<qint64> stamped; // the records whose return the merge takes

    explicit MergeRound(int loans) : copy(loans) {
        const QString there = other.filePath(QString::fromLatin1(loanFileName));
        QFile::copy(QString::fromLatin1(loanFileName), there);
        QFile::copy(QStringLiteral("items.txt"), other.filePath(QStringLiteral("items.txt")));
        QFile file(there);
        file.open(QIODevice::ReadWrite);
        const qint64 records = size / loanRecordSize;
        const qint64 half = records / 200;
        for (qint64 record = records - 2 * half; record < records; ++record) {
            file.seek(record * loanRecordSize);
            QByteArray image = file.read(loanRecordSize);
            if (record >= records - half) {
                image[163] = char(image[163] ^ 1); // another title: another loan
            } else if (LoanRecordView(image.constData()).isReturned()) {
                continue;
            } else {
                TLoanRecord returned{LoanRecordView(image.constData())};
                returned.setReturnDate(46000.5);
                image = QByteArray(returned.data(), loanRecordSize);
                stamped.push_back(record);
            }
            file.seek(record * loanRecordSize);
            file.write(image);
        }
    }
    void putBack() const {
        QFile file(QString::fromLatin1(loanFileName));
        file.open(QIODevice::ReadWrite);
        file.resize(size);
        for (const qint64 record : stamped) {
            file.seek(record * loanRecordSize + recordLayout::returnDateOffset);
            file.write(QByteArray(sizeof(TDateTime), '\0'));
        }
    }
};

void ToolMerge(benchmark::State& state) {
    MergeRound round(int(state.range(0)));
    const QStringList arguments{QStringLiteral("-C"), QDir::currentPath(), QStringLiteral("merge"),
                                QStringLiteral("--yes"), round.other.path()};
    for (auto _ : state) {
        const int status = runToolOnce(arguments);
        state.PauseTiming();
        if (status == -1 || status == 2 ||
            QFileInfo(QString::fromLatin1(loanFileName)).size() != round.size + state.range(0) / 200 * loanRecordSize) {
            state.SkipWithError("korvanta-tool merge failed");
            break;
        }
        round.putBack();
        state.ResumeTiming();
    }
    state.counters["stamped"] = double(round.stamped.size());
}

void OverviewOpen(benchmark::State& state) {
    WorkCopy copy(int(state.range(0)));
    for (auto _ : state) {
        auto overview = openOverview();
        state.PauseTiming();
        overview.reset();
        state.ResumeTiming();
    }
}

// The same opening with every tenth loan given a due date: they are read while the loans are.
void OverviewOpenDue(benchmark::State& state) {
    WorkCopy copy(int(state.range(0)));
    giveEveryTenthLoanADueDate();
    for (auto _ : state) {
        auto overview = openOverview();
        state.PauseTiming();
        overview.reset();
        state.ResumeTiming();
    }
}

void OverviewKeystroke(benchmark::State& state) {
    WorkCopy copy(int(state.range(0)));
    auto overview = openOverview();
    QLineEdit* text = overview->textFilter();
    for (auto _ : state) {
        state.PauseTiming();
        text->clear();
        state.ResumeTiming();
        QTest::sendKeyEvent(QTest::Click, text, Qt::Key(u'З'), QStringLiteral("з"), Qt::NoModifier);
    }
    state.counters["rows"] = overview->loans().rowCount();
}

// By the person, one way and then the other.
void OverviewSort(benchmark::State& state) {
    WorkCopy copy(int(state.range(0)));
    auto overview = openOverview();
    bool ascending = true;
    for (auto _ : state) {
        overview->loansView()->sortByColumn(LoansModel::Person, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
    }
}

// From the loans still out to all of them and back.
void OverviewShowSwitch(benchmark::State& state) {
    WorkCopy copy(int(state.range(0)));
    auto overview = openOverview();
    bool all = true;
    for (auto _ : state) {
        overview->showChoice()->setCurrentIndex(all ? 2 : 0);
        all = !all;
    }
}

// A loan appended by another program (here another thread, through the same store function as a save),
// until the overview has it among its rows: what each append costs the window, which should not grow
// with the file. Counted besides: the window's thread's processor time for each.
void OverviewAppend(benchmark::State& state) {
    WorkCopy copy(int(state.range(0)));
    auto overview = openOverview();
    setFlushToDisk(false);
    TLoanRecord loan;
    loan.setPersonName(toWin1251(QStringLiteral("Нов Човек")));
    loan.setTitle(toWin1251(QStringLiteral("Ново заглавие")));
    loan.setLent(true);
    loan.setLoanDate(Now());
    double windowMs = 0;
    for (auto _ : state) {
        const int rows = overview->loans().rowCount();
        const double windowBefore = threadMilliseconds();
        appendRecord(startedIn(), loan);
        while (overview->loans().rowCount() == rows)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        windowMs += threadMilliseconds() - windowBefore;
    }
    setFlushToDisk(true);
    state.counters["window ms"] = benchmark::Counter(windowMs / double(state.iterations()));
}

// Ten loans a second appended by another thread for two seconds while a key (Down in the loans) is posted
// every 20 ms: the longest any key waited for the window to answer it.
void OverviewKeysWhileAppending(benchmark::State& state) {
    WorkCopy copy(int(state.range(0)));
    auto overview = openOverview();
    QTableView* loans = overview->loansView();
    loans->setFocus();
    setFlushToDisk(false);
    for (auto _ : state) {
        std::atomic<bool> appending = true;
        std::thread other([&appending] {
            TLoanRecord loan;
            loan.setPersonName(toWin1251(QStringLiteral("Друг Човек")));
            loan.setTitle(toWin1251(QStringLiteral("Друго заглавие")));
            loan.setLoanDate(Now());
            while (appending) {
                appendRecord(startedIn(), loan);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        double longest = 0;
        QElapsedTimer running;
        running.start();
        loans->setCurrentIndex(loans->model()->index(0, 0));
        while (running.elapsed() < 2000) {
            const int row = loans->currentIndex().row();
            const auto posted = std::chrono::steady_clock::now();
            QCoreApplication::postEvent(loans, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
            while (loans->currentIndex().row() == row)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            longest = std::max(
                longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - posted).count());
            const QDeadlineTimer pause(20);
            while (!pause.hasExpired())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, int(pause.remainingTime()));
        }
        appending = false;
        other.join();
        state.SetIterationTime(longest / 1000);
    }
    setFlushToDisk(true);
}

} // namespace

void registerAll() {
    const auto add = [](const char* name, void (*function)(benchmark::State&), const std::vector<int>& loans) {
        auto* benchmark = benchmark::RegisterBenchmark(name, function);
        for (const int size : loans)
            benchmark->Arg(size);
        benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
        return benchmark;
    };
    std::vector<int> withEmpty = sizes;
    withEmpty.insert(withEmpty.begin(), 0);
    add("Floor", Floor, sizes);
    add("CatalogueFloor", CatalogueFloor, sizes);
    // Timed by the started process itself.
    auto* startUp = benchmark::RegisterBenchmark("StartUp", StartUp);
    for (const int size : withEmpty)
        startUp->Arg(size);
    startUp->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
    add("PeopleListRebuild", PeopleListRebuild, sizes);
    add("LoansListFill", LoansListFill, sizes);
    add("Keystroke", Keystroke, sizes);
    add("Save", Save, sizes);
    // Each round starts the program untimed, so the number of rounds is set.
    add("SaveFirst", SaveFirst, sizes)->Iterations(3);
    add("SaveNewTitle", SaveNewTitle, sizes);
    add("CatalogueStep", CatalogueStep, sizes);
    add("SaveFlushed", SaveFlushed, sizes);
    // Each round first fills the loans list untimed, so the number of rounds is set.
    add("ReturnMarking", ReturnMarking, sizes)->Iterations(30);
    add("SearchOneTitle", SearchOneTitle, sizes);
    add("SearchNothing", SearchNothing, sizes);
    const std::vector<int> toolSizes = {100000, 1000000};
    add("OverviewOpen", OverviewOpen, toolSizes)->Arg(0);
    add("OverviewOpenDue", OverviewOpenDue, toolSizes);
    add("OverviewKeystroke", OverviewKeystroke, toolSizes);
    add("OverviewSort", OverviewSort, toolSizes);
    add("OverviewShowSwitch", OverviewShowSwitch, toolSizes);
    auto* overviewStartUp = benchmark::RegisterBenchmark("OverviewStartUp", OverviewStartUp);
    for (const int size : {0, 100000, 1000000})
        overviewStartUp->Arg(size);
    overviewStartUp->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
    add("OverviewAppend", OverviewAppend, toolSizes);
    auto* keysWhileAppending = benchmark::RegisterBenchmark("OverviewKeysWhileAppending", OverviewKeysWhileAppending);
    keysWhileAppending->Arg(1000000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
    keysWhileAppending->Repetitions(5)->ReportAggregatesOnly(true);
    add("ToolOutstanding", ToolOutstanding, toolSizes);
    add("ToolPeople", ToolPeople, toolSizes);
    add("ToolExportCsv", ToolExportCsv, toolSizes);
    add("ToolExportJson", ToolExportJson, toolSizes);
    add("ToolCheck", ToolCheck, toolSizes);
    add("ToolRemind", ToolRemind, toolSizes);
    add("BackupFloor", BackupFloor, toolSizes);
    add("ToolBackup", ToolBackup, toolSizes);
    // A round lays out some 67,000 pages at 1,000,000 loans: the rounds are set.
    add("StatementReading", StatementReading, toolSizes);
    add("StatementLayout", StatementLayout, toolSizes)->Iterations(1);
    add("ToolStatementAll", ToolStatementAll, toolSizes)->Iterations(1);
    add("ToolImport", ToolImport, toolSizes);
    add("MergeFloor", MergeFloor, toolSizes);
    add("ToolMerge", ToolMerge, toolSizes);
}
