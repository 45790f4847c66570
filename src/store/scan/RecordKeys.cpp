/*
 * Keys names by their first 80 bytes, so longer ones differing later coincide.
 */
#include "store/scan/RecordKeys.h"

#include "store/text/TextLower.h"

#include <algorithm>

QByteArrayView caselessKey(QByteArrayView name, char* buffer) {
    return TextLower(name.first(std::min(name.size(), recordLayout::personName.capacity)), buffer);
}
