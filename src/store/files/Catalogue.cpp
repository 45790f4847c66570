#include "store/files/Catalogue.h"

#include "store/files/IoError.h"
#include "store/files/Journal.h"
#include "store/files/SystemFile.h"
#include "store/text/TextLower.h"
#include "store/text/TextNumbers.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <type_traits>

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';
constexpr char endOfText = 26; // Ctrl-Z
constexpr qsizetype endOfTextWindow = 128;
constexpr QByteArrayView lineEnd("\r\n");
// A catalogue up to this size has room made for its text at once; a larger one, for the lines it keeps.
constexpr qint64 longestWholeText = qint64(64) << 20;

// Bits set where a 16-byte block holds a CR or a Ctrl-Z: the catalogue is read at every save, so its
// lines are found a block at a time rather than a byte at a time. SSE2 is the processor's, not a call of
// the system: it stays here, beside the plain loop a compiler without it builds.
unsigned lineBreaksIn(const char* block) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(carriageReturn)),
                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8(endOfText)));
    return unsigned(_mm_movemask_epi8(breaks));
#else
    unsigned mask = 0;
    for (int i = 0; i < 16; ++i)
        mask |= unsigned(block[i] == carriageReturn || block[i] == endOfText) << i;
    return mask;
#endif
}

// Hands each line of the text to `step`, by the reading rules.
template <typename Step> void forEachLine(QByteArrayView text, Step&& step) {
    qsizetype start = 0;
    // False at a Ctrl-Z, which ends the text.
    const auto lineBreak = [&](qsizetype at) {
        const bool endsText = text[at] == endOfText;
        if (!endsText || start < at)
            step(text.sliced(start, at - start));
        start = at + 1 < text.size() && text[at + 1] == lineFeed ? at + 2 : at + 1;
        return !endsText;
    };
    qsizetype position = 0;
    for (; position + 16 <= text.size(); position += 16) {
        for (unsigned mask = lineBreaksIn(text.data() + position); mask != 0; mask &= mask - 1) {
            if (!lineBreak(position + std::countr_zero(mask)))
                return;
        }
    }
    for (; position < text.size(); ++position) {
        if ((text[position] == carriageReturn || text[position] == endOfText) && !lineBreak(position))
            return;
    }
    if (start < text.size()) // a last line without its end
        step(text.sliced(start));
}

// Puts the lines of a file read a piece at a time together by the reading rules, as forEachLine finds them
// in a whole text, and hands each to `step` with its first `keep` bytes: a line within one piece is handed
// as a view into it, and only what is kept of a line across pieces is copied.
template <typename Step> class LineAssembler {
public:
    LineAssembler(qsizetype keep, Step& step) : m_keep(keep), m_step(step) {}

    // Takes the next piece, which starts at `offset` in the file; false once a Ctrl-Z has ended the text.
    bool take(QByteArrayView piece, qint64 offset) {
        qsizetype start = 0;
        if (m_afterCarriageReturn && !piece.isEmpty()) {
            m_afterCarriageReturn = false;
            if (piece[0] == lineFeed) // the end of the line the last piece ended
                start = 1;
        }
        // False at a Ctrl-Z, which ends the text.
        const auto lineBreak = [&](qsizetype at) {
            const QByteArrayView part = piece.sliced(start, at - start);
            if (piece[at] == endOfText) {
                if (m_open || !part.isEmpty())
                    endLine(part);
                m_end.endOfText = offset + at;
                return false;
            }
            endLine(part);
            ++m_end.lineEndsBefore;
            if (at + 1 == piece.size())
                m_afterCarriageReturn = true;
            start = at + 1 < piece.size() && piece[at + 1] == lineFeed ? at + 2 : at + 1;
            return true;
        };
        qsizetype position = 0;
        for (; position + 16 <= piece.size(); position += 16) {
            for (unsigned mask = lineBreaksIn(piece.data() + position); mask != 0; mask &= mask - 1) {
                if (!lineBreak(position + std::countr_zero(mask)))
                    return false;
            }
        }
        for (; position < piece.size(); ++position) {
            if ((piece[position] == carriageReturn || piece[position] == endOfText) && !lineBreak(position))
                return false;
        }
        if (start < piece.size())
            addToLine(piece.sliced(start));
        return true;
    }
    // The text ended without a Ctrl-Z: a last line without its end still counts.
    void finish() {
        if (m_open)
            endLine({});
    }
    CatalogueTextEnd& end() { return m_end; }

private:
    static void seeBeyond(QByteArrayView beyond, CatalogueLine& line) {
        line.barBeyond = line.barBeyond || beyond.contains('|');
        line.lineFeedBeyond = line.lineFeedBeyond || beyond.contains(lineFeed);
    }
    void addToLine(QByteArrayView part) {
        const qsizetype room = std::clamp<qsizetype>(m_keep - m_kept.size(), 0, part.size());
        m_kept.append(part.first(room));
        seeBeyond(part.sliced(room), m_line);
        m_line.length += part.size();
        m_open = true;
    }
    void endLine(QByteArrayView part) {
        if (!m_open) {
            CatalogueLine line;
            line.length = part.size();
            line.kept = part.first(std::min(m_keep, part.size()));
            seeBeyond(part.sliced(line.kept.size()), line);
            m_step(line);
            return;
        }
        addToLine(part);
        m_line.kept = m_kept;
        m_step(m_line);
        m_line = CatalogueLine();
        m_kept.clear();
        m_open = false;
    }

    qsizetype m_keep;
    Step& m_step;
    QByteArray m_kept;    // of a line begun in an earlier piece
    CatalogueLine m_line; // what is known of that line
    bool m_open = false;  // whether such a line has begun
    bool m_afterCarriageReturn = false;
    CatalogueTextEnd m_end;
};

// Reads the file as it was when the read began, a piece at a time, handing each line to `step`.
template <typename Step>
CatalogueTextEnd readLines(SystemFile& file, qsizetype keep, Step&& step, qsizetype pieceBytes = cataloguePiece) {
    const qint64 size = file.size();
    QByteArray piece(qsizetype(std::min<qint64>(size, pieceBytes)), Qt::Uninitialized);
    LineAssembler<std::remove_reference_t<Step>> lines(keep, step);
    lines.end().size = size;
    for (qint64 at = 0; at < size;) {
        const qsizetype count = file.readAt(piece.data(), qsizetype(std::min<qint64>(piece.size(), size - at)), at);
        if (count == 0)
            break;
        if (!lines.take(QByteArrayView(piece.data(), count), at))
            return lines.end();
        at += count;
    }
    lines.finish();
    return lines.end();
}

// A line break or a Ctrl-Z inside an entry would end its line early: such an entry has no line of its own.
bool fitsOneLine(QByteArrayView text) {
    return !text.contains(carriageReturn) && !text.contains(lineFeed) && !text.contains(endOfText);
}

void appendEntryLine(QByteArray& lines, QByteArrayView title, QByteArrayView kind) {
    lines.append(title).append('|').append(kind).append(lineEnd);
}

// Cuts the file at a Ctrl-Z within its last 128 bytes and returns where the next line goes.
qint64 prepareEnd(SystemFile& file) {
    const qint64 size = file.size();
    const qint64 windowStart = std::max<qint64>(0, size - endOfTextWindow);
    QByteArray tail(size - windowStart, Qt::Uninitialized);
    tail.resize(file.readAt(tail.data(), tail.size(), windowStart));
    const qsizetype cut = tail.indexOf(endOfText);
    if (cut < 0)
        return size;
    file.truncate(windowStart + cut);
    return windowStart + cut;
}

// A last line without its end (the file was edited by hand) is ended first, so the entry stands alone.
bool endsWithLineEnd(SystemFile& file, qint64 end) {
    if (end == 0)
        return true;
    char last[2] = {};
    const qint64 start = std::max<qint64>(0, end - 2);
    const qsizetype count = file.readAt(last, end - start, start);
    const char lastByte = last[count - 1];
    return lastByte == carriageReturn || (count == 2 && last[0] == carriageReturn && lastByte == lineFeed);
}

// The catalogue's lines in small letters as the last read found them, and the file's stamp then. While
// the file keeps that stamp, a save's test for an entry needs no reading; any other change to the file
// (another copy of the program, an editor) changes the stamp, and the next test reads it again.
struct KnownLines {
    FileStamp stamp;
    TextNumbers lines;

    bool contains(QByteArrayView lowered) const { return lines.find(lowered).has_value(); }
    // Learns every line of the file that an entry could equal, in small letters, some hundreds at a time.
    void learn(SystemFile& file) {
        constexpr size_t linesAtATime = 256;
        constexpr qsizetype room = 2 << 20; // for the lines of a batch in small letters: more than the longest
        const auto lowered = std::make_unique_for_overwrite<char[]>(size_t(room));
        std::vector<QByteArrayView> batch;
        qsizetype used = 0;
        readLines(file, longestEntryLine, [&](const CatalogueLine& line) {
            if (line.length > longestEntryLine)
                return; // longer than any entry: never equal to one
            if (batch.size() == linesAtATime || used + line.kept.size() > room) {
                lines.addNew(batch);
                batch.clear();
                used = 0;
            }
            batch.push_back(TextLower(line.kept, lowered.get() + used));
            used += line.kept.size();
        });
        lines.addNew(batch);
    }
};

std::optional<KnownLines>& knownLines() {
    thread_local std::optional<KnownLines> known;
    return known;
}

const KnownLines& currentLines(SystemFile& file) {
    auto& known = knownLines();
    const FileStamp stamp = file.stamp();
    if (!known || known->stamp != stamp) {
        KnownLines read{stamp, {}};
        read.learn(file);
        known = std::move(read);
    }
    return *known;
}

// Writes the line at the end; a failed write or flush leaves the file as it was before it.
void appendLine(SystemFile& file, QByteArray line) {
    const qint64 end = prepareEnd(file);
    if (!endsWithLineEnd(file, end))
        line.prepend(lineEnd.toByteArray());
    file.writeAndFlush(line.constData(), line.size(), end);
}

// The lines of the entries `known` lacks, each once, in the order given, into `lines`; `known` learns them.
// Calls `missing` with the index of each. Returns their number.
qsizetype missingLines(KnownLines& known, const std::vector<CatalogueEntry>& entries, QByteArray& lines,
                       const std::function<void(size_t)>& missing = {}) {
    qsizetype added = 0;
    QByteArray lowered;
    for (size_t at = 0; at < entries.size(); ++at) {
        const CatalogueEntry& entry = entries[at];
        if (!fitsOneLine(entry.title) || !fitsOneLine(entry.kind))
            continue;
        const qsizetype start = lines.size();
        appendEntryLine(lines, entry.title, entry.kind);
        lowered.resize(lines.size() - start - lineEnd.size());
        const QByteArrayView loweredEntry =
            TextLower(QByteArrayView(lines).sliced(start, lowered.size()), lowered.data());
        if (known.contains(loweredEntry)) {
            lines.truncate(start);
            continue;
        }
        known.lines.add(loweredEntry);
        ++added;
        if (missing)
            missing(at);
    }
    return added;
}

} // namespace

std::vector<CatalogueEntry> entriesMissing(const DataFolder& folder, const std::vector<CatalogueEntry>& entries) {
    KnownLines known;
    int ignored = 0;
    if (auto file = SystemFile::tryOpen(folder.catalogueFile(), &ignored, SystemFile::Access::ReadOnly))
        known.learn(*file);
    std::vector<CatalogueEntry> missing;
    QByteArray lines;
    missingLines(known, entries, lines, [&](size_t at) { missing.push_back(entries[at]); });
    return missing;
}

std::vector<QByteArrayView> catalogueLines(QByteArrayView text) {
    std::vector<QByteArrayView> lines;
    forEachLine(text, [&lines](QByteArrayView line) { lines.push_back(line); });
    return lines;
}

CatalogueEntry splitEntry(QByteArrayView line) {
    const qsizetype bar = line.indexOf('|');
    if (bar < 0)
        return {QByteArrayView(), line};
    return {line.first(bar), line.sliced(bar + 1)};
}

namespace {

std::optional<SystemFile> openForReading(const DataFolder& folder) {
    int ignored = 0;
    return SystemFile::tryOpen(folder.catalogueFile(), &ignored, SystemFile::Access::ReadOnly);
}

} // namespace

std::optional<CatalogueTextEnd> readCatalogueLines(const DataFolder& folder, qsizetype keep,
                                                   const CatalogueLineStep& step, qsizetype pieceBytes) {
    auto file = openForReading(folder);
    if (!file)
        return std::nullopt;
    const CatalogueTextEnd end = readLines(*file, keep, step, pieceBytes);
    file->close();
    return end;
}

CatalogueEntry LoadedCatalogue::entry(size_t line) const {
    return splitEntry(lines[line]);
}

LoadedCatalogue loadCatalogue(const DataFolder& folder) {
    LoadedCatalogue catalogue;
    auto file = openForReading(folder);
    if (!file)
        return catalogue;
    // The lines kept, each ended with CR LF, so that the same reading finds them in the text again.
    if (file->size() <= longestWholeText)
        catalogue.text.reserve(qsizetype(file->size()) + lineEnd.size());
    readLines(*file, longestEntryLine,
              [&catalogue](const CatalogueLine& line) { catalogue.text.append(line.kept).append(lineEnd); });
    file->close();
    catalogue.lines = catalogueLines(catalogue.text);
    return catalogue;
}

bool addCatalogueEntry(const DataFolder& folder, QByteArrayView title, QByteArrayView kind) {
    return addCatalogueEntries(folder, {{title, kind}}) == 1;
}

qsizetype addCatalogueEntries(const DataFolder& folder, const std::vector<CatalogueEntry>& entries,
                              JournalledWrite* within) {
    // The test for the entries and their append are one step for every copy of the program.
    SystemFile tested = SystemFile::openOrCreateLocked(folder.catalogueFile(), SystemFile::Access::ReadOnly);
    // A journalled write that reached the catalogue held its lock to the end: one whose journal is still
    // there died, and the files are put back before this step.
    if (const auto found = within ? std::nullopt : findJournal(folder); found && found->catalogue && found->fits) {
        tested.close();
        putBackUnfinishedWrite(folder);
        return addCatalogueEntries(folder, entries, within);
    }
    currentLines(tested);
    KnownLines known = std::move(*knownLines());
    knownLines().reset(); // until the append has succeeded
    QByteArray lines;
    const qsizetype added = missingLines(known, entries, lines);
    if (added == 0) {
        knownLines() = std::move(known);
        return added;
    }
    std::optional<SystemFile> writer; // a file just made is open for writing already
    SystemFile& written = tested.wasCreated() ? tested : writer.emplace(SystemFile::open(folder.catalogueFile()));
    if (within)
        within->beforeCatalogue(written, tested.wasCreated(), endOfTextWindow);
    appendLine(written, std::move(lines));
    // The lines are on disk: a stamp that cannot be read only means they are read again next time.
    try {
        known.stamp = written.stamp();
        knownLines() = std::move(known);
    } catch (const EInOutError&) {
    }
    // Closed on leaving: the lines are on disk, whatever the close answers.
    return added;
}
