// Any bytes as a due-dates file: they are refused, or read; and what is read is written back as the very
// same bytes, since the file has one form for each set of dates.
#include "store/files/DueDates.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const DueDates dates = parseDueDates(bytes, QStringLiteral("duedates.txt"));
        if (dates.fileText() != bytes)
            __builtin_trap();
        for (const DueEntry& entry : dates.entries())
            if (dates.entryAt(entry.record) != &entry || !entry.due.isValid())
                __builtin_trap();
    } catch (const DueDatesRefused& refused) {
        if (!refused.text().startsWith(QStringLiteral("duedates.txt")))
            __builtin_trap();
    }
    return 0;
}
