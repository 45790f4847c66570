/*
 * Reads the catalogue as lines of "title|kind" and appends new entries to it. Reading takes the
 * whole text and splits it into views, which live only as long as that text. Adding compares the
 * new line with those present, then either creates the file or appends under an exclusive lock.
 * The append first settles where the text really ends, since a Ctrl-Z or an unfinished last line
 * may stand there.
 */
#include "Catalogue.h"

#include "SystemFile.h"
#include "TextLower.h"

#include <algorithm>

namespace {

constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';
constexpr char endOfText = 26; // Ctrl-Z
constexpr qsizetype endOfTextWindow = 128;
constexpr QByteArrayView lineEnd("\r\n");

QByteArray readWhole(SystemFile& file) {
    QByteArray contents;
    constexpr qsizetype chunk = 1 << 16;
    for (;;) {
        const qsizetype filled = contents.size();
        // Grows by a chunk, reads into the new part and shrinks to what arrived, so a short read
        // is fine; only an empty one ends the loop.
        contents.resize(filled + chunk);
        const qsizetype count = file.read(contents.data() + filled, chunk);
        contents.resize(filled + count);
        if (count == 0)
            return contents;
    }
}

std::optional<QByteArray> readCatalogueText() {
    int ignored = 0;
    auto file = SystemFile::tryOpen(catalogueFileName, &ignored, SystemFile::Access::ReadOnly);
    if (!file)
        return std::nullopt;
    QByteArray text = readWhole(*file);
    file->close();
    return text;
}

QByteArray entryLine(QByteArrayView title, QByteArrayView kind) {
    return title.toByteArray() + '|' + kind.toByteArray() + lineEnd.toByteArray();
}

// Cuts the file at a Ctrl-Z within its last 128 bytes and returns where the next line goes.
qint64 prepareEnd(SystemFile& file) {
    const qint64 size = file.size();
    // A file of 1000 bytes is looked at from 872 on; with a Ctrl-Z at 120 in that tail it is cut
    // to 992 bytes. A file shorter than the window is looked at whole.
    const qint64 windowStart = std::max<qint64>(0, size - endOfTextWindow);
    QByteArray tail(size - windowStart, Qt::Uninitialized);
    tail.resize(file.readAt(tail.data(), tail.size(), windowStart));
    const qsizetype cut = tail.indexOf(endOfText);
    if (cut < 0)
        return size;
    // Text written after a Ctrl-Z would not be seen by catalogueLines, which stops there, so the
    // mark has to go before the append.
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
    // Follows the rule of catalogueLines: CR or CR LF ends a line, while an LF without a CR before
    // it is text and does not.
    return lastByte == carriageReturn || (count == 2 && last[0] == carriageReturn && lastByte == lineFeed);
}

void appendLine(QByteArrayView title, QByteArrayView kind) {
    SystemFile file = SystemFile::open(catalogueFileName);
    // The lock comes before the end is looked for; otherwise another writer could move the end
    // between the look and the write.
    file.lockExclusive();
    const qint64 end = prepareEnd(file);
    QByteArray line = entryLine(title, kind);
    // Without this the entry would run on from the unfinished line and both would be read as one.
    // The line end goes out in the same write as the entry.
    if (!endsWithLineEnd(file, end))
        line.prepend(lineEnd.toByteArray());
    file.writeAt(line.constData(), line.size(), end);
    file.flush();
    file.close();
}

void createWithLine(QByteArrayView title, QByteArrayView kind) {
    SystemFile file = SystemFile::create(catalogueFileName);
    file.lockExclusive();
    const QByteArray line = entryLine(title, kind);
    // The size is asked for under the lock, so the line goes after whatever the file holds by
    // then.
    file.writeAt(line.constData(), line.size(), file.size());
    file.flush();
    file.close();
}

} // namespace

// For example "a\r\nb\rc\nd" gives "a", "b" and "c\nd". Empty lines between two line ends are kept
// as empty views.
std::vector<QByteArrayView> catalogueLines(QByteArrayView text) {
    const qsizetype end = text.indexOf(endOfText);
    if (end >= 0)
        text = text.first(end);
    std::vector<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != carriageReturn)
            continue;
        lines.push_back(text.sliced(start, i - start));
        if (i + 1 < text.size() && text[i + 1] == lineFeed)
            ++i;
        start = i + 1;
    }
    // Text that ends with a line end has nothing left here, so no empty line is added after it.
    if (start < text.size())
        lines.push_back(text.sliced(start));
    return lines;
}

CatalogueEntry splitEntry(QByteArrayView line) {
    const qsizetype bar = line.indexOf('|');
    if (bar < 0)
        return {QByteArray(), line.toByteArray()};
    return {line.first(bar).toByteArray(), line.sliced(bar + 1).toByteArray()};
}

std::vector<CatalogueEntry> loadCatalogue() {
    std::vector<CatalogueEntry> entries;
    const auto text = readCatalogueText();
    if (!text)
        return entries;
    const auto lines = catalogueLines(*text);
    entries.reserve(lines.size());
    std::transform(lines.begin(), lines.end(), std::back_inserter(entries), splitEntry);
    return entries;
}

bool addCatalogueEntry(QByteArrayView title, QByteArrayView kind) {
    const auto text = readCatalogueText();
    if (!text) {
        createWithLine(title, kind);
        return true;
    }
    // Lines from catalogueLines come without their ends, so the key drops its own: "Lamp|tool\r\n"
    // is compared as "Lamp|tool".
    const QByteArray key = entryLine(title, kind).chopped(lineEnd.size());
    const auto lines = catalogueLines(*text);
    const bool present =
        std::any_of(lines.begin(), lines.end(), [&key](QByteArrayView line) { return equalsIgnoringCase(line, key); });
    if (present)
        return false;
    appendLine(title, kind);
    return true;
}
