#pragma once

#include "store/files/DataFolder.h"

#include <QByteArray>

// Sample data for measurements and tests, written through the store into a data folder:
// `loans` loan records for a tenth as many people (some names differing from another only in letter
// case or in one Cyrillic letter) and a catalogue of a fifth as many titles.
struct GeneratedData {
    int loans = 0;
    int people = 0;
    int titles = 0;
    QByteArray busiestPerson; // holds more loans than anyone else
    QByteArray lastPerson;    // owner of the last record: a borrowing, open, with a title of its own
    QByteArray uniqueTitle;   // the title of the last record, which no other record carries
};

GeneratedData generateData(const DataFolder& folder, int loans);
// What generateData(folder, loans) writes, without writing it.
GeneratedData describeData(int loans);
