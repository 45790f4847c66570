/*
 * Holds the loan file in memory with each distinct text read from it stored once and rows that
 * carry text numbers. Reading is spread over threads: rows and hashes are made per block, rows are
 * appended in file order, and the texts are then numbered block after block, with NumberedUpTo
 * keeping the turns. Return dates are kept only for records that have one, found through a bit per
 * record and a running count per 64 records. append and setReturnDate keep these structures in
 * step after the read, so the table can follow the file without being rebuilt.
 */
#include "store/ledger/LoanTable.h"

#include "store/files/IoError.h"
#include "store/scan/Scan.h"

#include <array>
#include <atomic>
#include <iterator>
#include <new>

namespace {

// kindAndLent packs two values: the kind's number in the low 24 bits and the lent byte in the high
// 8. Kind 5 with lent byte 1 is 0x01000005.
constexpr quint32 kindBits = 0x00ffffff;
// Arrays indexed by Text take their size from this list, so a Text missing here would be neither
// numbered nor compared, and its index could fall outside them.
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

namespace {

// How far each text is numbered: every record before it has that text numbered. Each text is numbered
// block after block in file order, so that numbers keep the order texts are first met in; one thread can
// number a block's names while another numbers the titles of the block before. A failed numbering stops the
// others' waits.
class NumberedUpTo {
public:
    NumberedUpTo() {
        for (auto& upTo : m_upTo)
            upTo.store(0);
    }
    // False when the reading was stopped.
    bool waitFor(LoanTable::Text text, RecordNumber first) {
        std::atomic<RecordNumber>& upTo = m_upTo[size_t(text)];
        // Waits until the blocks before this one have had this text numbered, which is when the
        // counter equals the block's first record. The loop checks again after each wake, since a
        // counter may have moved without reaching that value. The acquire load pairs with the
        // release in reach, so the texts added by the previous thread are visible here.
        for (RecordNumber now; (now = upTo.load(std::memory_order_acquire)) != first;) {
            if (now == stopped)
                return false;
            upTo.wait(now, std::memory_order_acquire);
        }
        return true;
    }
    void reach(LoanTable::Text text, RecordNumber end) {
        m_upTo[size_t(text)].store(end, std::memory_order_release);
        m_upTo[size_t(text)].notify_all();
    }
    void stop() {
        for (auto& upTo : m_upTo) {
            upTo.store(stopped, std::memory_order_release);
            upTo.notify_all();
        }
    }

private:
    // No record has this number, so it cannot be taken for a place in the file.
    static constexpr RecordNumber stopped = -1;
    std::array<std::atomic<RecordNumber>, std::size(allTexts)> m_upTo;
};

// A block read, with its rows but for their texts' numbers and the texts hashed text by text, on the
// thread that read it.
struct BlockOnThread {
    RecordBlock block;
    std::vector<LoanTable::Row> rows;
    std::vector<TDateTime> returnDates; // of each record
    std::array<std::vector<size_t>, std::size(allTexts)> hashes;
};

} // namespace

Partial<LoanTable> LoanTable::read(const DataFolder& folder) {
    // The rows and the texts' hashes are made on the threads that read the blocks; each block's rows are
    // laid down in file order, and then numbered text after text on the same thread.
    FoldCells<BlockOnThread> onThread;
    NumberedUpTo numbered;
    Partial<LoanTable> table;
    LoanTable& found = table.found;
    const std::optional<FileStamp> stamp = stampOf(folder.loanFile());
    // Only a guess at the room needed: the file may have grown since the stamp was taken, and the
    // rows then grow while blocks are being laid down.
    const size_t expected = stamp ? size_t(stamp->size / loanRecordSize) : 0;
    found.m_rows.reserve(expected);
    found.m_hasReturnDate.reserve((expected + 63) / 64);
    const auto number = [&](const BlockOnThread& mine, Text text) {
        TextNumbers& known = found.m_texts[int(text)];
        const std::vector<size_t>& hash = mine.hashes[size_t(text)];
        // The lookups' first reads asked for at once, so that their waits for memory overlap.
        for (const size_t each : hash)
            known.prefetchSlot(each);
        for (const size_t each : hash)
            known.prefetchText(each);
        mine.block.forEach([&](const LoanRecordView& record, RecordNumber at) {
            const QByteArrayView bytes = textOf(record, text);
            const size_t i = size_t(at - mine.block.first);
            // A text's number is settled by its first record in file order; later equal texts find
            // it. The wait before each call leaves one thread at a time in this text's
            // TextNumbers.
            const std::optional<quint32> was = known.find(bytes, hash[i]);
            const quint32 numberOfText = was ? *was : known.add(bytes, hash[i]);
            Row& row = found.m_rows[size_t(at)];
            switch (text) {
            case Text::Person:
                row.person = numberOfText;
                break;
            case Text::Phone:
                row.phone = numberOfText;
                break;
            case Text::Title:
                row.title = numberOfText;
                break;
            case Text::Kind:
                if (numberOfText > kindBits) // a file of more than 16 million kinds
                    throw std::bad_alloc();
                // The row was laid down with its low 24 bits zero, so OR puts the number in and
                // leaves the lent byte alone.
                row.kindAndLent |= numberOfText;
                break;
            }
        });
    };
    const Partial<Nothing> read = foldInFileOrder<Nothing>(
        folder, OpenMode::CheckedIfThere, onThread,
        [&](BlockOnThread& mine, const LoanBlock& block) {
            mine.block = block;
            // The cell may still hold an earlier block, so its vectors are emptied before being
            // filled again.
            mine.rows.clear();
            mine.returnDates.clear();
            block.forEach([&](const LoanRecordView& record, RecordNumber) {
                // The three zeros are the person, phone and title numbers, filled in once the row
                // is in the table.
                mine.rows.push_back({record.loanDate(), 0, 0, 0, quint32(record.lentByte()) << 24});
                mine.returnDates.push_back(record.returnDate());
            });
            for (const Text text : allTexts) {
                std::vector<size_t>& hash = mine.hashes[size_t(text)];
                hash.clear();
                block.forEach([&](const LoanRecordView& record, RecordNumber) {
                    hash.push_back(TextNumbers::hashOf(textOf(record, text)));
                });
            }
        },
        [&](Nothing&, BlockOnThread& mine, const LoanBlock&) {
            // Growing the rows moves them: the blocks before are numbered first.
            if (found.m_rows.size() + size_t(mine.block.count) > found.m_rows.capacity())
                for (const Text text : allTexts)
                    if (!numbered.waitFor(text, mine.block.first))
                        return;
            found.m_rows.insert(found.m_rows.end(), mine.rows.begin(), mine.rows.end());
            for (size_t i = 0; i < mine.returnDates.size(); ++i)
                found.keepReturnDate(mine.block.first + RecordNumber(i), mine.returnDates[i]);
        },
        [&](BlockOnThread& mine, const LoanBlock&) {
            try {
                for (const Text text : allTexts) {
                    if (!numbered.waitFor(text, mine.block.first))
                        return;
                    number(mine, text);
                    numbered.reach(text, mine.block.first + mine.block.count);
                }
            } catch (...) {
                // Without this, threads waiting for a block after this one would sleep forever,
                // since its counter would never be reached.
                numbered.stop();
                throw;
            }
        });
    found.countReturnDates();
    // Of the texts only the kinds are looked up later, for the money among them.
    for (const Text text : {Text::Person, Text::Phone, Text::Title})
        found.m_texts[int(text)].keepTextsOnly();
    found.m_texts[int(Text::Kind)].shrinkToFit();
    table.failure = read.failure;
    return table;
}

// Called for each row in file order as it is laid down.
void LoanTable::keepReturnDate(RecordNumber record, TDateTime date) {
    // Each 64th record opens a new word, and the bit is set in the last one, so records must come
    // in order without gaps. Record 130 opens no word and sets bit 2 of word 2.
    if (size_t(record) % 64 == 0)
        m_hasReturnDate.push_back(0);
    if (sameStoredDate(date, 0))
        return;
    m_hasReturnDate.back() |= quint64(1) << (size_t(record) % 64);
    m_returnDates.push_back(date);
}

// Makes the running counts once all rows are laid down: words with 3, 0 and 5 dates get 0, 3 and
// 3. A date's index is then its word's count plus the bits set below its own.
void LoanTable::countReturnDates() {
    m_hasReturnDate.shrink_to_fit();
    m_returnDates.shrink_to_fit();
    m_returnDatesBefore.resize(m_hasReturnDate.size());
    quint32 before = 0;
    for (size_t word = 0; word < m_hasReturnDate.size(); ++word) {
        m_returnDatesBefore[word] = before;
        before += quint32(std::popcount(m_hasReturnDate[word]));
    }
}

// Copies the texts out, so the Loan stays usable after the table changes.
LoanTable::Loan LoanTable::loanAt(RecordNumber record) const {
    Loan loan;
    for (const Text which : allTexts)
        loan.texts[size_t(which)] = text(record, which).toByteArray();
    loan.lentByte = lentByte(record);
    loan.loanDate = row(record).loanDate;
    loan.returnDate = returnDate(record);
    return loan;
}

// Compares texts byte for byte, letter case included, unlike the filter's comparisons.
bool LoanTable::Loan::isHeldBy(const LoanRecordView& record) const {
    for (const Text which : allTexts)
        if (texts[size_t(which)] != textOf(record, which))
            return false;
    return lentByte == record.lentByte() && sameStoredDate(loanDate, record.loanDate()) &&
           sameStoredDate(returnDate, record.returnDate());
}

TLoanRecord LoanTable::Loan::record() const {
    TLoanRecord image;
    image.setPersonName(texts[size_t(Text::Person)]);
    image.setPhone(texts[size_t(Text::Phone)]);
    image.setTitle(texts[size_t(Text::Title)]);
    image.setKind(texts[size_t(Text::Kind)]);
    // Only a lent byte of 1 is set as lent; any other value is set as not lent.
    image.setLent(lentByte == 1);
    image.setLoanDate(loanDate);
    image.setReturnDate(returnDate);
    return image;
}

bool LoanTable::holds(RecordNumber record, const LoanRecordView& loan) const {
    // A number outside the table answers false before any row is touched.
    if (record < 0 || record >= size())
        return false;
    for (const Text which : allTexts)
        if (text(record, which) != textOf(loan, which))
            return false;
    return lentByte(record) == loan.lentByte() && sameStoredDate(row(record).loanDate, loan.loanDate()) &&
           sameStoredDate(returnDate(record), loan.returnDate());
}

// Adds records that follow directly on the last one held; the row index is the record number, so a
// gap would shift every later lookup. Only the kind is looked up among the known texts, the other
// three having kept their texts alone after the read.
void LoanTable::append(const RecordBlock& added) {
    Q_ASSERT(added.first == size());
    makeRoomFor(m_rows, size_t(added.count));
    // A block opens at most this many words: 65 records starting at record 64 open words 1 and 2,
    // and 65 / 64 + 1 is 2.
    makeRoomFor(m_hasReturnDate, size_t(added.count) / 64 + 1);
    makeRoomFor(m_returnDatesBefore, size_t(added.count) / 64 + 1);
    added.forEach([&](const LoanRecordView& record, RecordNumber at) {
        TextNumbers& kinds = m_texts[int(Text::Kind)];
        const std::optional<quint32> was = kinds.find(record.kind());
        const quint32 kind = was ? *was : kinds.add(record.kind());
        if (kind > kindBits)
            throw std::bad_alloc();
        m_rows.push_back({record.loanDate(), m_texts[int(Text::Person)].append(record.personName()),
                          m_texts[int(Text::Phone)].append(record.phone()),
                          m_texts[int(Text::Title)].append(record.title()), kind | quint32(record.lentByte()) << 24});
        // Taken before keepReturnDate adds this record's date, as the count covers only the words
        // before.
        if (size_t(at) % 64 == 0)
            m_returnDatesBefore.push_back(quint32(m_returnDates.size()));
        keepReturnDate(at, record.returnDate());
    });
}

// Returns whether anything changed. The record must be in the table, as its number is not checked
// here.
bool LoanTable::setReturnDate(RecordNumber record, TDateTime date) {
    const TDateTime was = returnDate(record);
    if (sameStoredDate(was, date))
        return false;
    const size_t word = size_t(record) / 64;
    const quint64 mark = quint64(1) << (size_t(record) % 64);
    // Where the date is, or would be inserted: with 10 dates before the word and bits 1, 4 and 9
    // set, record 4 of the word has one bit below it, so its date is at 11.
    const size_t at = m_returnDatesBefore[word] + size_t(std::popcount(m_hasReturnDate[word] & (mark - 1)));
    const bool had = (m_hasReturnDate[word] & mark) != 0;
    const bool has = !sameStoredDate(date, 0);
    if (had && has) {
        m_returnDates[at] = date;
        return true;
    }
    if (has)
        m_returnDates.insert(m_returnDates.begin() + qsizetype(at), date);
    else
        m_returnDates.erase(m_returnDates.begin() + qsizetype(at));
    // The two cases left are a date gained and a date lost, so flipping the bit is right for both.
    // Every later word's dates have moved by one place, and their counts must follow.
    m_hasReturnDate[word] ^= mark;
    for (size_t later = word + 1; later < m_returnDatesBefore.size(); ++later)
        m_returnDatesBefore[later] += has ? 1 : -1;
    return true;
}
