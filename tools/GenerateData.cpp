// Writes sample data into the working folder: korvanta_generate LOANS
#include "DataGenerator.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    // toInt() gives 0 for text that is not a number or does not fit an int, so a missing,
    // malformed or negative count ends in the usage message before anything is written.
    const int loans = argc > 1 ? QByteArray(argv[1]).toInt() : 0;
    if (loans <= 0) {
        std::fprintf(stderr, "usage: korvanta_generate LOANS (writes datastr.kvt and items.txt here)\n");
        return 2;
    }
    const GeneratedData data = generateData(DataFolder(QStringLiteral(".")), loans);
    std::printf("%d loans, %d people, %d titles\n", data.loans, data.people, data.titles);
    return 0;
}
