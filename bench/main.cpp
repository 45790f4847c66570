// Measures what the user waits for in every handler, on generated data through the real windows, against
// the floor F: reading the whole data file in chunks into one small buffer. Prints one table of medians,
// ratios and targets, then the peak memory.
#include "Cases.h"
#include "Memory.h"
#include "Report.h"
#include "store/files/SystemFile.h"
#include "ui/Startup.h"

#include <QApplication>

#include <chrono>

int main(int argc, char* argv[]) {
    const auto begun = std::chrono::steady_clock::now();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    keepFreedMemoryInOneHeap();
    if (argc == 3 && QByteArray(argv[1]) == "--start-up")
        return measureStartUp(argc, argv, begun);
    if (argc == 3 && QByteArray(argv[1]) == "--overview-start-up")
        return measureOverviewStartUp(argc, argv, begun);
    QApplication application(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--peak-memory")
        return measurePeakMemory(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "--overview-memory")
        return measureOverviewMemory(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    registerAll();
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printPeakMemory();
    return 0;
}
