#pragma once

// Peak memory, measured in a child process that visits every read-only handler.

#include <QString>

// In the child: visits the handlers in `folder` and prints the peak resident memory in KiB.
int measurePeakMemory(const QString& folder);

// In the child: the overview alone, as `korvanta --overview` opens it, through each of its pages, sorted by
// the person; prints the peak resident memory in KiB.
int measureOverviewMemory(const QString& folder);

// Prints the peak memory of each size and the memory per catalogue line and per row of the loans list.
void printPeakMemory();
