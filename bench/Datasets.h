#pragma once

// The generated data the benchmark works on, and copies of it to work in.

#include "DataGenerator.h"

#include <QString>
#include <QTemporaryDir>

#include <vector>

// The sizes measured, in loans.
inline const std::vector<int> sizes = {1000, 10000, 100000, 1000000};

// Generated once per size into a folder kept beside the benchmark (or KORVANTA_BENCH_DATA), so that later
// runs reuse it; every measurement works on a copy of its own.
struct Dataset {
    QString folder;
    GeneratedData data;
};
const Dataset& dataset(int loans);

// A working folder holding a copy of a dataset, the working directory while it lives.
class WorkCopy {
public:
    explicit WorkCopy(int loans);
    ~WorkCopy();

private:
    QTemporaryDir m_folder;
    QString m_previous;
};
