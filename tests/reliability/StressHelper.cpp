// A second copy of the program's store, for the concurrency and crash tests:
//   korvanta_stress append WRITER COUNT   appends COUNT records of WRITER
//   korvanta_stress forever WRITER        appends records of WRITER until killed
//   korvanta_stress mark COUNT            marks up to COUNT open records returned; prints how many it marked
#include "StressRecords.h"

#include "SystemFile.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

int markReturned(int count) {
    int marked = 0;
    const auto open = [](const LoanRecordView& view, RecordNumber) { return !view.isReturned(); };
    for (int i = 0; i < count; ++i) {
        if (rewriteReturnDate(-1, open, stress::markedReturnDate))
            ++marked;
    }
    return marked;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3)
        return 2;
    setFlushToDisk(false); // the lock, not the flush, keeps copies apart; the tests need speed
    const int first = std::atoi(argv[2]);
    if (std::strcmp(argv[1], "mark") == 0) {
        std::printf("%d\n", markReturned(first));
        return 0;
    }
    const bool endless = std::strcmp(argv[1], "forever") == 0;
    const int count = endless ? std::numeric_limits<int>::max() : std::atoi(argv[3]);
    for (int sequence = 0; sequence < count; ++sequence)
        appendRecord(stress::record(first, sequence));
    return 0;
}
