/*
 * Builds the table of loans from the file and compares its rows with records read later. `read`
 * hashes the texts of a block on the thread that read it, then, when the block's turn comes, looks
 * each text up by its hash and appends one row and one open flag per record. Rows and flags grow
 * together in file order, which is what makes a record's number its index in both.
 */
#include "store/LoanTable.h"

#include "store/IoError.h"
#include "store/StillOut.h"

#include <new>

namespace {

// Kind 5 with direction byte 1 is packed as 0x01000005; this mask gives back the 5.
constexpr quint32 kindBits = 0x00ffffff;
// In the order of the enum's values: `read` pushes hashes in this order and finds them again by
// `int(text)`.
constexpr LoanTable::Text allTexts[] = {LoanTable::Text::Person, LoanTable::Text::Phone, LoanTable::Text::Title,
                                        LoanTable::Text::Kind};

QByteArrayView textOf(const LoanRecordView& record, LoanTable::Text text) {
    switch (text) {
    case LoanTable::Text::Person:
        return record.personName();
    case LoanTable::Text::Phone:
        return record.phone();
    case LoanTable::Text::Title:
        return record.title();
    case LoanTable::Text::Kind:
        break;
    }
    return record.kind();
}

} // namespace

// `record` must be below `size()`; `row` does not check it.
quint32 LoanTable::textNumber(RecordNumber record, Text text) const {
    const Row& loan = row(record);
    switch (text) {
    case Text::Person:
        return loan.person;
    case Text::Phone:
        return loan.phone;
    case Text::Title:
        return loan.title;
    case Text::Kind:
        break;
    }
    return loan.kindAndLent & kindBits;
}

Partial<LoanTable> LoanTable::read() {
    // The texts' hashes are made on the threads that read the blocks; the numbering goes block after block
    // in file order, on one table per text.
    PerThread<std::vector<size_t>> hashesOn(partsForTheCores());
    Partial<LoanTable> table;
    LoanTable& found = table.found;
    const TDateTime today = Now();
    // The stamp only sizes the reservation: 456000 bytes reserve 1000 rows. Without one the
    // vectors grow as they fill.
    const std::optional<FileStamp> stamp = stampOf(loanFileName);
    const size_t expected = stamp ? size_t(stamp->size / loanRecordSize) : 0;
    found.m_rows.reserve(expected);
    found.m_open.reserve(expected);
    table.failure = failureOf([&] {
        scanAllInTurns(
            OpenMode::Tolerant, hashesOn.size(),
            [&](int thread, const char* records, qsizetype count, RecordNumber) {
                std::vector<size_t>& hashes = hashesOn[thread];
                // The list is reused from block to block and indexed from the block's first
                // record, so it must start empty.
                hashes.clear();
                for (qsizetype i = 0; i < count; ++i) {
                    const LoanRecordView record(records + i * loanRecordSize);
                    for (const Text text : allTexts)
                        hashes.push_back(TextNumbers::hashOf(textOf(record, text)));
                }
            },
            [&](int thread, const char* records, qsizetype count, RecordNumber) {
                // Blocks take their turns one at a time, so the shared table is filled here
                // without a lock.
                const std::vector<size_t>& hashes = hashesOn[thread];
                for (qsizetype i = 0; i < count; ++i) {
                    const LoanRecordView record(records + i * loanRecordSize);
                    quint32 numbers[4];
                    for (const Text text : allTexts) {
                        TextNumbers& known = found.m_texts[int(text)];
                        const QByteArrayView bytes = textOf(record, text);
                        // Four hashes a record: the title of the block's record 2 is at 2 * 4 + 2
                        // = 10.
                        const size_t hash = hashes[size_t(i) * 4 + size_t(text)];
                        const std::optional<quint32> number = known.find(bytes, hash);
                        numbers[int(text)] = number ? *number : known.add(bytes, hash);
                    }
                    // A larger number would spill into the direction byte. `failureOf` catches
                    // only `EInOutError`, so this does not come back as a partial table.
                    if (numbers[int(Text::Kind)] > kindBits) // a file of more than 16 million kinds
                        throw std::bad_alloc();
                    found.m_rows.push_back({record.loanDate(), record.returnDate(), numbers[0], numbers[1], numbers[2],
                                            numbers[3] | quint32(record.lentByte()) << 24});
                    // Judged against the one `today` taken before the scan, so all rows share the
                    // same moment.
                    found.m_open.push_back(isOutstanding(OutstandingFilter(), today, record));
                }
            });
    });
    return table;
}

// A number outside the table gives false. Texts are compared by their bytes, as `loan` carries no
// text numbers.
bool LoanTable::holds(RecordNumber record, const LoanRecordView& loan) const {
    if (record < 0 || record >= size())
        return false;
    for (const Text which : allTexts)
        if (text(record, which) != textOf(loan, which))
            return false;
    return lentByte(record) == loan.lentByte() && sameStoredDate(row(record).loanDate, loan.loanDate()) &&
           sameStoredDate(row(record).returnDate, loan.returnDate());
}

std::optional<FileStamp> stampOf(const char* fileName) {
    int error = 0;
    const auto file = SystemFile::tryOpen(fileName, &error, SystemFile::Access::ReadOnly);
    if (!file)
        return std::nullopt;
    try {
        return file->stamp();
    } catch (const EInOutError&) {
        // A file that opens but fails to give its stamp also counts as having none.
        return std::nullopt;
    }
}
