/*
 * Reads loan records one after another, returning an EInOutError in the result, and makes caseless
 * keys.
 */
#include "store/scan/Scan.h"

#include "store/files/SystemFile.h"
#include "store/text/TextLower.h"

#include <algorithm>

Partial<Nothing> readInFileOrder(const DataFolder& folder, OpenMode mode, const RecordStep& step) {
    return partialOf<Nothing>([&](Nothing&) {
        auto file = openLockedForReading(folder, mode);
        // Without an opened file the reading ends with no steps and no failure.
        if (!file)
            return;
        scanOpenFile(*file, step);
        file->close();
    });
}

QByteArrayView caselessKey(QByteArrayView name, char* buffer) {
    return TextLower(name.first(std::min(name.size(), recordLayout::personName.capacity)), buffer);
}
