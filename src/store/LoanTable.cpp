/*
 * Reads the loan file into rows that hold numbers in place of texts, so that a text met again
 * costs only its number. Several threads hash the four texts of each record, while the numbering
 * runs one block at a time in file order, since `take` changes the shared tables and rows without
 * a lock. Each record adds one row and one open flag, which keeps both lists indexed by record
 * number.
 */
#include "store/LoanTable.h"

#include "store/IoError.h"
#include "store/StillOut.h"

#include <new>

namespace {

// The low 24 bits hold the kind's number and the top 8 the lent byte: kind 3 with lent byte 1 is
// stored as 0x01000003.
constexpr quint32 kindBits = 0x00ffffff;
// Hashes are pushed in this order but looked up by the enumerator's value, so the two orders must
// agree.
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

Partial<LoanTable> LoanTable::read(const DataFolder& folder) {
    // The texts' hashes are made on the threads that read the blocks; the numbering goes block after block
    // in file order, on one table per text.
    struct OnThread {
        // Kept beside its hashes because the in-order step is handed only this struct.
        RecordBlock block;
        std::vector<size_t> hashes;
    };
    PerThread<OnThread> onThread(partsForTheCores());
    Partial<LoanTable> table;
    LoanTable& found = table.found;
    const TDateTime today = Now();
    const std::optional<FileStamp> stamp = stampOf(folder.loanFile());
    // Only a size to reserve: a file of 912 bytes gives 2, one that cannot be stamped gives 0, and
    // the rows still grow as needed.
    const size_t expected = stamp ? size_t(stamp->size / loanRecordSize) : 0;
    found.m_rows.reserve(expected);
    found.m_open.reserve(expected);
    table.failure = foldInTurns<NothingJoined>(
                        folder, OpenMode::Tolerant, onThread,
                        [](OnThread& mine, const RecordBlock& block, int) {
                            mine.block = block;
                            mine.hashes.clear();
                            block.forEach([&](const LoanRecordView& record, RecordNumber) {
                                for (const Text text : allTexts)
                                    mine.hashes.push_back(TextNumbers::hashOf(textOf(record, text)));
                            });
                        },
                        [&](NothingJoined&, const OnThread& mine, int) {
                            // Four hashes belong to each record, so those of record 2 in the block
                            // start at index 8.
                            for (qsizetype i = 0; i < mine.block.count; ++i)
                                found.take(mine.block[i], &mine.hashes[size_t(i) * 4], today);
                        })
                        .failure;
    return table;
}

void LoanTable::take(const LoanRecordView& record, const size_t* hashes, TDateTime today) {
    quint32 numbers[4];
    for (const Text text : allTexts) {
        TextNumbers& known = m_texts[int(text)];
        const QByteArrayView bytes = textOf(record, text);
        const size_t hash = hashes[size_t(text)];
        const std::optional<quint32> number = known.find(bytes, hash);
        numbers[int(text)] = number ? *number : known.add(bytes, hash);
    }
    // A larger number would spill into the lent byte, so it is refused before the row is added.
    if (numbers[int(Text::Kind)] > kindBits) // a file of more than 16 million kinds
        throw std::bad_alloc();
    m_rows.push_back({record.loanDate(), record.returnDate(), numbers[0], numbers[1], numbers[2],
                      numbers[3] | quint32(record.lentByte()) << 24});
    // Judged once, against the `today` taken when the read began.
    m_open.push_back(isOutstanding(OutstandingFilter(), today, record));
}

bool LoanTable::holds(RecordNumber record, const LoanRecordView& loan) const {
    if (record < 0 || record >= size())
        return false;
    for (const Text which : allTexts)
        if (text(record, which) != textOf(loan, which))
            return false;
    // The raw lent byte is compared, so bytes other than 0 and 1 must match too.
    return lentByte(record) == loan.lentByte() && sameStoredDate(row(record).loanDate, loan.loanDate()) &&
           sameStoredDate(row(record).returnDate, loan.returnDate());
}

std::optional<FileStamp> stampOf(const char* path) {
    int error = 0;
    const auto file = SystemFile::tryOpen(path, &error, SystemFile::Access::ReadOnly);
    if (!file)
        return std::nullopt;
    try {
        return file->stamp();
    } catch (const EInOutError&) {
        return std::nullopt;
    }
}
