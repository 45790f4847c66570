#pragma once

#include "store/DataFolder.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

class JournalledWrite;
#include <optional>
#include <vector>

// "items.txt": one "title|kind" line per entry, Windows-1251, lines ending with CR LF.

// Views into the catalogue's text.
struct CatalogueEntry {
    QByteArrayView title;
    QByteArrayView kind;
};

// The catalogue's text and its lines; a line is split into its entry when asked for, so that a long
// catalogue is not held a second time as entries.
struct LoadedCatalogue {
    QByteArray text;
    std::vector<QByteArrayView> lines; // in file order, viewing `text`

    size_t size() const { return lines.size(); }
    CatalogueEntry entry(size_t line) const;
};

// The lines of a catalogue text: a CR or CR LF ends a line (a lone LF is text), the first Ctrl-Z or the
// end ends the text, and a last line without its end still counts.
std::vector<QByteArrayView> catalogueLines(QByteArrayView text);
// The same lines handed to `step` one by one, none kept.
void forEachCatalogueLine(QByteArrayView text, const std::function<void(QByteArrayView line)>& step);
// Splits at the first "|"; a line without one is all kind.
CatalogueEntry splitEntry(QByteArrayView line);

// The file's bytes as they stand; nothing when it cannot be opened.
std::optional<QByteArray> catalogueText(const DataFolder& folder);
// Every entry of the file; none when it cannot be opened.
LoadedCatalogue loadCatalogue(const DataFolder& folder);
// Appends "title|kind" unless a line equals it with letter case ignored; creates the file when missing.
// An entry holding a CR, an LF or a Ctrl-Z (an imported title may) is never written: it would break its
// line in two or end the text. Returns whether the entry was written.
bool addCatalogueEntry(const DataFolder& folder, QByteArrayView title, QByteArrayView kind);
// The same for many entries in one step under the file's lock, the lines missing written in one append, each
// once, in the order given. Returns the number of lines written. `within`: the journalled write (Journal.h)
// the append is part of, told of the catalogue before its first byte; without one, a journal left by a write
// that died in its catalogue step is put back first.
qsizetype addCatalogueEntries(const DataFolder& folder, const std::vector<CatalogueEntry>& entries,
                              JournalledWrite* within = nullptr);
// Which of the entries `addCatalogueEntries` would write now, in that order, without writing; a catalogue that
// cannot be opened holds none.
std::vector<CatalogueEntry> entriesMissing(const DataFolder& folder, const std::vector<CatalogueEntry>& entries);
