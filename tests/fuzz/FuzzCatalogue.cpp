// Any bytes as a catalogue: the lines split, each entry splits, and the entry test runs on each line.
#include "store/files/Catalogue.h"
#include "store/text/TextLower.h"
#include "store/text/Win1251.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto lines = catalogueLines(text);
    QByteArray previous;
    for (QByteArrayView line : lines) {
        if (line.data() < text.data() || line.data() + line.size() > text.data() + text.size())
            __builtin_trap();
        const CatalogueEntry entry = splitEntry(line);
        (void)fromWin1251(entry.title);
        (void)equalsIgnoringCase(line, previous);
        previous = entry.title.toByteArray() + '|' + entry.kind.toByteArray();
    }
    return 0;
}
