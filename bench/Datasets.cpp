/*
 * Finds or builds the folder of generated files for a given number of loans and hands out copies
 * to work in. A folder counts as finished once it holds a file named complete; without that marker
 * it is wiped and generated again. Results stay in a map for the life of the process.
 */
#include "Datasets.h"

#include "store/files/LoanFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <map>

namespace {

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
    Dataset dataset{folder, generateData(DataFolder(folder), loans)};
    // Created last, so a generation cut short leaves no marker and the next run starts over.
    QFile(complete).open(QIODevice::WriteOnly);
    return dataset;
}

} // namespace

const Dataset& dataset(int loans) {
    static std::map<int, Dataset> cache;
    const auto known = cache.find(loans);
    // References handed out stay valid, as std::map never moves its entries.
    return known != cache.end() ? known->second : cache.emplace(loans, makeDataset(loans)).first->second;
}

WorkCopy::WorkCopy(int loans) : m_previous(QDir::currentPath()) {
    for (const char* name : {loanFileName, "items.txt"}) {
        const QString source = QDir(dataset(loans).folder).filePath(name);
        if (QFile::exists(source))
            QFile::copy(source, m_folder.filePath(name));
    }
    QDir::setCurrent(m_folder.path());
}

// Leaves the folder before m_folder's own destructor, which runs after this body, removes it.
WorkCopy::~WorkCopy() {
    QDir::setCurrent(m_previous);
}
