// Measures every handler on generated data through the real windows, against the floor F: reading the
// whole data file into memory with one read. Prints one table of medians and ratios.
#include "DataGenerator.h"
#include "store/Catalogue.h"
#include "store/LoanFile.h"
#include "store/SystemFile.h"
#include "store/Win1251.h"
#include "ui/Startup.h"
#include "ui/adapter/Boxes.h"
#include "ui/adapter/ListView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::vector<int> sizes = {1000, 10000, 100000};

// Generated once per size; every measurement works on a copy of its own.
struct Dataset {
    QTemporaryDir folder;
    GeneratedData data;
};

const Dataset& dataset(int loans) {
    static std::map<int, std::unique_ptr<Dataset>> cache;
    auto& entry = cache[loans];
    if (!entry) {
        entry = std::make_unique<Dataset>();
        const QString previous = QDir::currentPath();
        QDir::setCurrent(entry->folder.path());
        entry->data = loans > 0 ? generateData(loans) : GeneratedData{};
        QDir::setCurrent(previous);
    }
    return *entry;
}

// A working folder holding a copy of a dataset, the working directory while it lives.
class WorkCopy {
public:
    explicit WorkCopy(int loans) : m_previous(QDir::currentPath()) {
        for (const char* name : {loanFileName, "items.txt"}) {
            const QString source = QDir(dataset(loans).folder.path()).filePath(name);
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

// The program started in a copy of a dataset, its windows shown, message boxes answered at once.
class Program {
public:
    explicit Program(int loans) : m_copy(loans) {
        Boxes::setResponder([](Boxes::Kind, const QString&) { return true; });
        windows = createWindows();
        showMainWindow(*windows);
        QApplication::processEvents();
    }
    ~Program() { Boxes::setResponder({}); }
    template <typename T> T* find(const char* name) const {
        return windows->Form1->findChild<T*>(QString::fromLatin1(name));
    }
    void openReturnPage() { release(find<QLabel>("Label9")); }
    void clickPerson(const QByteArray& name) {
        auto* people = find<TListView>("ListView2");
        const int person = int(people->captions().indexOf(fromWin1251(name)));
        people->scrollTo(people->model()->index(person, 0));
        QApplication::processEvents();
        const QRect shown = people->rowRect(person);
        QTest::mouseClick(people->viewport(), Qt::LeftButton, {}, QPoint(shown.left() + 20, shown.center().y()));
    }
    static void release(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(2, 2)); }

    std::unique_ptr<KorvantaWindows> windows;

private:
    WorkCopy m_copy;
};

qint64 fileSize(const char* name) {
    struct stat status {};
    ::stat(name, &status);
    return status.st_size;
}

// The floor: one read of the whole file into memory that is already there, so that only the copy from
// the system's cache counts (a fresh buffer on this kind of machine costs more in page faults than that).
void readWholeFile(benchmark::State& state, const char* name) {
    WorkCopy copy(int(state.range(0)));
    std::vector<char> contents(size_t(fileSize(name)));
    for (auto _ : state) {
        const int descriptor = ::open(name, O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::read(descriptor, contents.data(), contents.size()));
        ::close(descriptor);
    }
}

void Floor(benchmark::State& state) {
    readWholeFile(state, loanFileName);
}
void CatalogueFloor(benchmark::State& state) {
    readWholeFile(state, "items.txt");
}

void StartUp(benchmark::State& state) {
    WorkCopy copy(int(state.range(0)));
    for (auto _ : state) {
        auto windows = createWindows();
        windows->Form1->FormShow();
        state.PauseTiming();
        windows.reset();
        state.ResumeTiming();
    }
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
    for (auto _ : state)
        program.clickPerson(dataset(int(state.range(0))).data.busiestPerson);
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

void fillLoan(Program& program) {
    program.find<QLineEdit>("Edit1")->setText(QStringLiteral("Заглавие 1 — Мария"));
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

// The save's catalogue step alone, the part that reads a file, as the save above takes it: the first
// round appends the entry, every later one reads the whole catalogue to find it on its last line.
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
    add("StartUp", StartUp, withEmpty);
    add("PeopleListRebuild", PeopleListRebuild, sizes);
    add("LoansListFill", LoansListFill, sizes);
    add("Keystroke", Keystroke, sizes);
    add("Save", Save, sizes);
    add("CatalogueStep", CatalogueStep, sizes);
    add("SaveFlushed", SaveFlushed, sizes);
    // Each round first fills the loans list untimed, so the number of rounds is set.
    add("ReturnMarking", ReturnMarking, sizes)->Iterations(30);
    add("SearchOneTitle", SearchOneTitle, sizes);
    add("SearchNothing", SearchNothing, sizes);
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
    struct Target {
        const char* floor;
        double ratio;
    };
    void printTable() const {
        const std::map<std::string, Target> targets = {{"PeopleListRebuild", {"Floor", 6}},
                                                       {"LoansListFill", {"Floor", 3}},
                                                       {"Keystroke", {"Floor", 3}},
                                                       {"Save", {"CatalogueFloor", 3}},
                                                       {"ReturnMarking", {"Floor", 3}},
                                                       {"SearchOneTitle", {"Floor", 3}},
                                                       {"CatalogueStep", {"CatalogueFloor", 3}},
                                                       {"SearchNothing", {"Floor", 3}},
                                                       {"StartUp", {"Floor", 0}},
                                                       {"SaveFlushed", {"Floor", 0}},
                                                       {"Floor", {"Floor", 0}},
                                                       {"CatalogueFloor", {"CatalogueFloor", 0}}};
        // Targets hold at 100,000 loans; below that fixed costs of the windows outweigh a tiny floor. The
        // growth column compares the time at 100,000 with the time at 10,000 (linear: 10x).
        std::printf("\n%-16s %7s %11s %14s %7s %7s  %s\n", "case", "loans", "median ms", "floor", "ratio", "growth",
                    "target at 100,000");
        for (const auto& [name, bySize] : m_medians) {
            const Target target = targets.at(name);
            for (const auto& [loans, median] : bySize) {
                const double floor = loans > 0 ? m_medians.at(target.floor).at(loans) : 0;
                double ratio = floor > 0 ? median / floor : 0;
                std::string verdict;
                if (name == "StartUp" && loans > 0) {
                    ratio = (median - bySize.at(0)) / floor;
                    verdict = "<= 10 F above no files";
                } else if (target.ratio > 0) {
                    verdict = "<= " + std::to_string(int(target.ratio)) + " F";
                }
                if (loans != 100000 || verdict.empty())
                    verdict = "";
                else
                    verdict += ratio <= (name == "StartUp" ? 10 : target.ratio) ? ": met" : ": MISSED";
                const auto tenThousand = bySize.find(10000);
                const double growth = loans == 100000 && tenThousand != bySize.end() ? median / tenThousand->second : 0;
                std::printf("%-16s %7d %11.3f %14s %7.2f %7s  %s\n", name.c_str(), loans, median, target.floor, ratio,
                            growth > 0 ? (std::to_string(int(growth + 0.5)) + "x").c_str() : "", verdict.c_str());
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
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak-memory"), folder});
    child.waitForFinished(600000);
    return child.readAllStandardOutput().trimmed().split('\n').last().toLong();
}

long peakMemoryOf(int loans) {
    return peakMemoryIn(dataset(loans).folder.path());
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
                    bytes <= entry.bound ? "met" : "MISSED");
    }
}

void printPeakMemory() {
    const long empty = peakMemoryOf(0);
    std::printf("\n%-20s %8s %12s\n", "peak memory", "loans", "MiB");
    std::printf("%-20s %8d %12.1f\n", "PeakMemory", 0, empty / 1024.0);
    for (const int loans : sizes) {
        const double above = (peakMemoryOf(loans) - empty) / 1024.0;
        std::printf("%-20s %8d %12.1f above no files: %s\n", "PeakMemory", loans, above + empty / 1024.0,
                    above <= 64 ? "<= 64 MiB, met" : "<= 64 MiB, MISSED");
    }
    printMemoryPerEntry(empty);
}

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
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
