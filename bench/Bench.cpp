// Measures what the user waits for in every handler, on generated data through the real windows, against
// the floor F: reading the whole data file in chunks into one small buffer. Prints one table of medians,
// ratios and targets, then the peak memory.
#include "DataGenerator.h"
#include "store/Catalogue.h"
#include "store/LoanFile.h"
#include "store/LoanWrites.h"
#include "store/SystemFile.h"
#include "store/Win1251.h"
#include "ui/Startup.h"
#include "ui/adapter/Boxes.h"
#include "ui/adapter/ListView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

const std::vector<int> sizes = {1000, 10000, 100000, 1000000};

// Generated once per size into a folder kept beside the benchmark (or KORVANTA_BENCH_DATA), so that later
// runs reuse it; every measurement works on a copy of its own.
struct Dataset {
    QString folder;
    GeneratedData data;
};

QString datasetFolder(int loans) {
    const QString root = qEnvironmentVariableIsSet("KORVANTA_BENCH_DATA")
                             ? qEnvironmentVariable("KORVANTA_BENCH_DATA")
                             : QCoreApplication::applicationDirPath() + QStringLiteral("/bench-data");
    return root + QLatin1Char('/') + QString::number(loans);
}

Dataset makeDataset(int loans) {
    const QString folder = datasetFolder(loans);
    const QString complete = folder + QStringLiteral("/complete");
    if (loans == 0)
        QDir().mkpath(folder); // a start with no files
    if (loans == 0 || QFile::exists(complete))
        return {folder, describeData(loans)};
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder);
    Dataset dataset{folder, generateData(loans)};
    QDir::setCurrent(previous);
    QFile(complete).open(QIODevice::WriteOnly);
    return dataset;
}

const Dataset& dataset(int loans) {
    static std::map<int, Dataset> cache;
    const auto known = cache.find(loans);
    return known != cache.end() ? known->second : cache.emplace(loans, makeDataset(loans)).first->second;
}

// A working folder holding a copy of a dataset, the working directory while it lives.
class WorkCopy {
public:
    explicit WorkCopy(int loans) : m_previous(QDir::currentPath()) {
        for (const char* name : {loanFileName, "items.txt"}) {
            const QString source = QDir(dataset(loans).folder).filePath(name);
            if (QFile::exists(source))
                QFile::copy(source, m_folder.filePath(name));
        }
        QDir::setCurrent(m_folder.path());
    }
    ~WorkCopy() { QDir::setCurrent(m_previous); }

private:
    QTemporaryDir m_folder;
    QString m_previous;
};

// Notes when a widget has been painted.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
};

// Until the main window is on the screen, laid out and painted, with nothing left to do.
void showPainted(KorvantaWindows& windows) {
    PaintWatch watch(windows.Form1.get());
    showMainWindow(windows);
    QDeadlineTimer deadline(5000);
    while (!watch.painted && !deadline.hasExpired())
        QApplication::processEvents();
    QApplication::processEvents();
    if (!watch.painted)
        qFatal("the main window was not painted");
}

// The program started in a copy of a dataset, its windows shown, message boxes answered at once.
class Program {
public:
    explicit Program(int loans) : m_copy(loans) {
        Boxes::setResponder([](Boxes::Kind, const QString&) { return true; });
        windows = createWindows();
        showPainted(*windows);
    }
    ~Program() { Boxes::setResponder({}); }
    template <typename T> T* find(const char* name) const {
        return windows->Form1->findChild<T*>(QString::fromLatin1(name));
    }
    void openReturnPage() { release(find<QLabel>("Label9")); }
    // Scrolls the person's row into sight and returns where a click hits it.
    QPoint showPerson(const QByteArray& name) {
        auto* people = find<TListView>("ListView2");
        const int person = int(people->captions().indexOf(fromWin1251(name)));
        people->scrollTo(people->model()->index(person, 0));
        QApplication::processEvents();
        const QRect shown = people->rowRect(person);
        return QPoint(shown.left() + 20, shown.center().y());
    }
    void clickPeopleList(QPoint at) {
        QTest::mouseClick(find<TListView>("ListView2")->viewport(), Qt::LeftButton, {}, at);
    }
    void clickPerson(const QByteArray& name) { clickPeopleList(showPerson(name)); }
    static void release(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(2, 2)); }

    std::unique_ptr<KorvantaWindows> windows;

private:
    WorkCopy m_copy;
};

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

// The environment the launcher gives the program.
QProcessEnvironment launcherEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.hugetlb=1"));
    return environment;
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

// In the child: the time from `begun` to the main window painted and idle, in milliseconds. The files are
// read from before the application starts, as the program reads them.
int measureStartUp(int argc, char* argv[], std::chrono::steady_clock::time_point begun) {
    QDir::setCurrent(QString::fromLocal8Bit(argv[2]));
    TForm1Reading reading = startReadingFiles();
    QApplication application(argc, argv);
    auto windows = createWindows(std::move(reading));
    showPainted(*windows);
    std::printf("%.3f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count());
    return 0;
}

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
    for (auto _ : state)
        benchmark::DoNotOptimize(addCatalogueEntry(title, kind));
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
        rewriteReturnDate(loans - 1, reopen, 0); // open again for the next round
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
void runTool(benchmark::State& state, const QStringList& command) {
    WorkCopy copy(int(state.range(0)));
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/korvanta-tool");
    QTemporaryDir backups;
    QStringList arguments{QStringLiteral("-C"), QDir::currentPath()};
    arguments += command;
    if (command.first() == QLatin1String("backup"))
        arguments << backups.path();
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(tool, arguments);
        process.waitForFinished(-1);
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() == 2)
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
void ToolBackup(benchmark::State& state) {
    runTool(state, {QStringLiteral("backup")});
}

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
    add("ToolOutstanding", ToolOutstanding, toolSizes);
    add("ToolPeople", ToolPeople, toolSizes);
    add("ToolExportCsv", ToolExportCsv, toolSizes);
    add("ToolExportJson", ToolExportJson, toolSizes);
    add("ToolCheck", ToolCheck, toolSizes);
    add("BackupFloor", BackupFloor, toolSizes);
    add("ToolBackup", ToolBackup, toolSizes);
}

// Collects the medians and prints them with their ratio to the floor of the same size.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median")
                m_medians[run.run_name.function_name][std::stoi(run.run_name.args)] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override { printTable(); }

private:
    // A case's floor, its bound as a multiple of the floor at 100,000 and at 1,000,000 loans (none when
    // 0), and whether it grows with the data at all; a case that does not is reported in milliseconds.
    struct Target {
        const char* floor;
        double at100k;
        double at1M;
        bool grows = true;
    };
    static constexpr int hundredThousand = 100000;
    static constexpr int million = 1000000;
    static constexpr double growthBound = 11;

    static const std::map<std::string, Target>& targets() {
        static const std::map<std::string, Target> all = {{"Floor", {"Floor", 0, 0}},
                                                          {"CatalogueFloor", {"CatalogueFloor", 0, 0}},
                                                          {"StartUp", {"Floor", 10, 3}},
                                                          {"PeopleListRebuild", {"Floor", 6, 2}},
                                                          {"LoansListFill", {"Floor", 3, 1.5}},
                                                          {"Keystroke", {"Floor", 3, 1.5}},
                                                          {"SearchOneTitle", {"Floor", 3, 1.5}},
                                                          {"SearchNothing", {"Floor", 3, 1.5}},
                                                          {"Save", {"CatalogueFloor", 3, 3}},
                                                          {"SaveFirst", {"CatalogueFloor", 0, 0}},
                                                          {"SaveNewTitle", {"CatalogueFloor", 0, 0}},
                                                          {"CatalogueStep", {"CatalogueFloor", 3, 3}},
                                                          {"ToolOutstanding", {"Floor", 0, 3}},
                                                          {"ToolPeople", {"Floor", 0, 3}},
                                                          {"ToolExportCsv", {"Floor", 0, 3}},
                                                          {"ToolExportJson", {"Floor", 0, 3}},
                                                          {"ToolCheck", {"Floor", 0, 3}},
                                                          {"BackupFloor", {"BackupFloor", 0, 0}},
                                                          {"ToolBackup", {"BackupFloor", 0, 1.3}},
                                                          {"SaveFlushed", {"Floor", 0, 0, false}},
                                                          {"ReturnMarking", {"Floor", 0, 0, false}}};
        return all;
    }

    static std::string verdict(bool met) { return met ? "met" : "NOT MET"; }

    // The ratio to the floor; start-up counts only what it takes above a start with no files.
    double ratio(const std::string& name, int loans, double median) const {
        const auto& bySize = m_medians.at(name);
        const double floor = m_medians.at(targets().at(name).floor).at(loans);
        return name == "StartUp" ? (median - bySize.at(0)) / floor : median / floor;
    }

    std::string targetText(const std::string& name, int loans, double ratioToFloor) const {
        const Target& target = targets().at(name);
        const double bound = loans == hundredThousand ? target.at100k : loans == million ? target.at1M : 0;
        std::string text;
        if (bound > 0) {
            char line[64];
            std::snprintf(line, sizeof line, "<= %g F%s: ", bound, name == "StartUp" ? " above no files" : "");
            text = line + verdict(ratioToFloor <= bound);
        }
        const auto& bySize = m_medians.at(name);
        if (loans == million && name.find("Floor") == std::string::npos && bySize.count(hundredThousand) > 0) {
            char line[64];
            std::snprintf(line, sizeof line, "%sgrowth %.1fx <= %gx: ", text.empty() ? "" : "; ",
                          bySize.at(million) / bySize.at(hundredThousand), growthBound);
            text += line + verdict(bySize.at(million) / bySize.at(hundredThousand) <= growthBound);
        }
        return text;
    }

    void printTable() const {
        std::printf("\n%-18s %8s %11s %15s %7s  %s\n", "case", "loans", "median ms", "floor", "ratio", "target");
        for (const auto& [name, bySize] : m_medians) {
            const Target& target = targets().at(name);
            for (const auto& [loans, median] : bySize) {
                const bool hasFloor = loans > 0 && target.grows && m_medians.count(target.floor) > 0 &&
                                      m_medians.at(target.floor).count(loans) > 0;
                const double ratioToFloor = hasFloor ? ratio(name, loans, median) : 0;
                std::printf("%-18s %8d %11.3f %15s %7s  %s\n", name.c_str(), loans, median,
                            hasFloor ? target.floor : "-",
                            hasFloor ? std::to_string(ratioToFloor).substr(0, 5).c_str() : "-",
                            targetText(name, loans, ratioToFloor).c_str());
            }
        }
    }
    std::map<std::string, std::map<int, double>> m_medians;
};

} // namespace

// The process's peak resident memory in KiB.
long peakMemory() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Runs the program in `folder` through a visit of every read-only handler and prints its peak memory.
int measurePeakMemory(const QString& folder) {
    QDir::setCurrent(folder);
    Boxes::setResponder([](Boxes::Kind, const QString&) { return true; });
    auto windows = createWindows();
    showMainWindow(*windows);
    QApplication::processEvents();
    TForm1* form1 = windows->Form1.get();
    Program::release(form1->findChild<QLabel*>(QStringLiteral("Label9")));
    auto* people = form1->findChild<TListView*>(QStringLiteral("ListView2"));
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

long peakMemoryIn(const QString& folder) {
    QProcess child;
    child.setProcessEnvironment(launcherEnvironment());
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak-memory"), folder});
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
        file.close();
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
        loan.setLoanDate(45358.5 + i % 1000);
        loans.append(loan.data(), loanRecordSize);
    }
    std::printf("\n%-20s %8s %12s\n", "memory per entry", "entries", "bytes");
    const struct {
        const char* name;
        const char* file;
        QByteArray contents;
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

void printPeakMemory() {
    const long empty = peakMemoryOf(0);
    std::printf("\n%-20s %8s %12s\n", "peak memory", "loans", "MiB");
    std::printf("%-20s %8d %12.1f\n", "PeakMemory", 0, empty / 1024.0);
    for (const int loans : sizes) {
        const double above = (peakMemoryOf(loans) - empty) / 1024.0;
        std::printf("%-20s %8d %12.1f above no files: %s\n", "PeakMemory", loans, above + empty / 1024.0,
                    above <= 64 ? "<= 64 MiB, met" : "<= 64 MiB, NOT MET");
    }
    printMemoryPerEntry(empty);
}

int main(int argc, char* argv[]) {
    const auto begun = std::chrono::steady_clock::now();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    keepFreedMemory();
    if (argc == 3 && QByteArray(argv[1]) == "--start-up")
        return measureStartUp(argc, argv, begun);
    QApplication application(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--peak-memory")
        return measurePeakMemory(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    registerAll();
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printPeakMemory();
    return 0;
}
