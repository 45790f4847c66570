// Any bytes as the two data files: every reading and writing operation of the store runs on them, and only
// the bytes each operation may change are changed.
//   input: two bytes giving the loan file's share of the rest (little-endian), then the loan file, then
//   the catalogue.
#include "store/files/Catalogue.h"
#include "store/files/IoError.h"
#include "store/files/LoanFile.h"
#include "store/files/LoanWrites.h"
#include "store/files/SystemFile.h"
#include "store/scan/Scan.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

void require(bool condition) {
    if (!condition)
        __builtin_trap();
}

// A folder of our own for the two files, the same for every input.
const DataFolder& ourFolder() {
    static QTemporaryDir folder;
    static const DataFolder data = [] {
        require(folder.isValid());
        setFlushToDisk(false);
        return DataFolder(folder.path());
    }();
    return data;
}

void write(const char* name, QByteArrayView bytes) {
    QFile file(ourFolder().filePath(name));
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    require(file.write(bytes.data(), bytes.size()) == bytes.size());
}

QByteArray read(const char* name) {
    QFile file(ourFolder().filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs an operation; a file failure it reports is an answer like any other.
template <typename Operation> void tolerateFileErrors(Operation&& operation) {
    try {
        operation();
    } catch (const EInOutError&) {
    }
}

void checkReading(const QByteArray& loans, const QByteArray& items) {
    qsizetype records = 0;
    tolerateFileErrors([&] {
        readInFileOrder(ourFolder(), OpenMode::Checked, [&](const LoanRecordView&, RecordNumber number) {
            require(number == records++);
            return true;
        }).throwFailure();
    });
    require(records == loans.size() / loanRecordSize);
    const LoadedCatalogue catalogue = loadCatalogue(ourFolder());
    for (size_t line = 0; line < catalogue.size(); ++line)
        require(catalogue.entry(line).title.size() <= catalogue.lines[line].size());
    require(read(loanFileName) == loans && read(catalogueFileName) == items);
}

// Marking returned changes at most the eight date bytes of one record that was not returned.
void checkMarking(const QByteArray& loans) {
    std::optional<RecordNumber> marked;
    tolerateFileErrors([&] {
        marked = rewriteReturnDate(
            ourFolder(), loans.size() / loanRecordSize / 2,
            [](const LoanRecordView& record, RecordNumber) { return !record.isReturned(); }, 1.5);
    });
    const QByteArray after = read(loanFileName);
    require(after.size() == loans.size());
    for (qsizetype at = 0; at < loans.size(); ++at) {
        const bool dateOfMarked = marked && at / loanRecordSize == *marked && at % loanRecordSize >= 448;
        require(dateOfMarked || after[at] == loans[at]);
    }
}

// An append keeps every whole record and puts the new one after them.
void checkAppending(const QByteArray& loans) {
    TLoanRecord loan;
    loan.setPersonName(loans.left(90));
    loan.setTitle(loans.right(300));
    tolerateFileErrors([&] { appendRecord(ourFolder(), loan); });
    const qsizetype kept = loans.size() / loanRecordSize * loanRecordSize;
    const QByteArray after = read(loanFileName);
    require(after == loans.left(kept) + QByteArray(loan.data(), loanRecordSize));
}

// A catalogue entry is appended after the text (cut at a Ctrl-Z near the end), or nothing changes.
void checkCatalogueEntry(const QByteArray& items) {
    const QByteArray title = items.left(20).replace('\r', 'r').replace('\x1a', 'z');
    bool added = false;
    tolerateFileErrors([&] { added = addCatalogueEntry(ourFolder(), title, "k"); });
    const QByteArray after = read(catalogueFileName);
    const QByteArray line = title + "|k\r\n";
    if (!added) {
        require(after == items);
        return;
    }
    const qsizetype cut = items.indexOf('\x1a', std::max<qsizetype>(0, items.size() - 128));
    const QByteArray kept = cut < 0 ? items : items.left(cut);
    const bool ended = kept.isEmpty() || kept.endsWith('\r') || kept.endsWith("\r\n");
    require(after == kept + (ended ? "" : "\r\n") + line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
    const qsizetype share = std::min<qsizetype>(data[0] | data[1] << 8, input.size());
    const QByteArray loans = input.first(share).toByteArray();
    const QByteArray items = input.sliced(share).toByteArray();
    write(loanFileName, loans);
    write(catalogueFileName, items);
    checkReading(loans, items);
    checkMarking(loans);
    write(loanFileName, loans);
    checkAppending(loans);
    checkCatalogueEntry(items);
    return 0;
}
