#pragma once

#include "store/files/DataFolder.h"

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

// The longest line the program writes: a title and a kind each as long as a line field takes (32767
// characters, a byte each), and the "|" between them. A longer line, made outside the program, is kept no
// further: no entry can equal it, and no field could take the rest.
inline constexpr qsizetype longestEntryLine = 2 * 32767 + 1;

// The lines of a catalogue text: a CR or CR LF ends a line (a lone LF is text), the first Ctrl-Z or the
// end ends the text, and a last line without its end still counts.
std::vector<QByteArrayView> catalogueLines(QByteArrayView text);
// Splits at the first "|"; a line without one is all kind.
CatalogueEntry splitEntry(QByteArrayView line);

// Of a line read from the file: its length, and whether its bytes beyond those kept hold a "|" or an LF.
struct CatalogueLine {
    QByteArrayView kept;
    qint64 length = 0;
    bool barBeyond = false;
    bool lineFeedBeyond = false;
};
// Where the text of a catalogue file ended: at a Ctrl-Z (its place, after so many line ends), or at the end.
struct CatalogueTextEnd {
    qint64 size = 0;
    std::optional<qint64> endOfText;
    qint64 lineEndsBefore = 0;
};
// Reads "items.txt" as it was when the read began, `pieceBytes` at a time, and hands each of its lines to
// `step` by the reading rules, the first `keep` bytes of each kept: memory stays bounded on a file of any
// size. Nothing when the file cannot be opened.
inline constexpr qsizetype cataloguePiece = qsizetype(1) << 20;
using CatalogueLineStep = std::function<void(const CatalogueLine& line)>;
std::optional<CatalogueTextEnd> readCatalogueLines(const DataFolder& folder, qsizetype keep,
                                                   const CatalogueLineStep& step,
                                                   qsizetype pieceBytes = cataloguePiece);
// Every entry of the file, each line kept up to `longestEntryLine`; none when it cannot be opened.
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
