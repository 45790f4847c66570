// A second copy of the program's store, for the concurrency and crash tests:
//   korvanta_stress append WRITER COUNT   appends COUNT records of WRITER
//   korvanta_stress forever WRITER        appends records of WRITER until killed
//   korvanta_stress mark COUNT            marks COUNT open records returned, waiting for the writers to make
//                                         them; prints how many it marked
//   korvanta_stress titles COUNT          adds the catalogue entries title-0 to title-(COUNT - 1)
#include "StressRecords.h"

#include "store/files/Catalogue.h"
#include "store/files/IoError.h"
#include "store/files/LoanWrites.h"
#include "store/files/SystemFile.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace {

int markReturned(const DataFolder& folder, int count) {
    int marked = 0;
    const auto open = [](const LoanRecordView& view, RecordNumber) { return !view.isReturned(); };
    for (int tries = 0; marked < count && tries < 100000; ++tries) {
        try {
            if (rewriteReturnDate(folder, -1, open, stress::markedReturnDate)) {
                ++marked;
                continue;
            }
        } catch (const EInOutError&) { // no writer has made the file yet
        }
        usleep(1000);
    }
    return marked;
}

void addTitles(const DataFolder& folder, int count) {
    for (int title = 0; title < count; ++title)
        addCatalogueEntry(folder, "title-" + QByteArray::number(title), "kind");
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3)
        return 2;
    setFlushToDisk(false);                  // the lock, not the flush, keeps copies apart; the tests need speed
    const DataFolder folder(startFolder()); // started in it, as the program is
    const int first = std::atoi(argv[2]);
    if (std::strcmp(argv[1], "mark") == 0) {
        std::printf("%d\n", markReturned(folder, first));
        return 0;
    }
    if (std::strcmp(argv[1], "titles") == 0) {
        addTitles(folder, first);
        return 0;
    }
    const bool endless = std::strcmp(argv[1], "forever") == 0;
    const int count = endless ? std::numeric_limits<int>::max() : std::atoi(argv[3]);
    for (int sequence = 0; sequence < count; ++sequence)
        appendRecord(folder, stress::record(first, sequence));
    return 0;
}
