#pragma once

// Every loan of the file as a small row: its texts numbered once for the whole file (a name, a phone, a
// title or a kind that many loans share is kept once), its direction byte and its loan date. The row's
// place is the record's number. The return dates are kept apart, for the loans that have one, found by a
// count of such loans before each 64 rows. A million loans take some 24 MB, 8 bytes more for each one
// returned, and the texts they share.

#include "store/files/LoanFile.h"
#include "store/files/SystemFile.h"
#include "store/ledger/StillOut.h"
#include "store/scan/Scan.h"
#include "store/text/DateTime.h"
#include "store/text/TextNumbers.h"

#include <QByteArrayView>

#include <array>
#include <bit>
#include <vector>

class LoanTable {
public:
    enum class Text { Person, Phone, Title, Kind };
    struct Row {
        TDateTime loanDate = 0;
        quint32 person = 0;
        quint32 phone = 0;
        quint32 title = 0;
        quint32 kindAndLent = 0; // the kind's number in the low 24 bits, the direction byte above
    };

    // Reads the loan file of `folder` on several threads at once; what was read before a failure is kept
    // with it. A missing file holds no loans; one that is there but cannot be opened (no permission, a FIFO,
    // a device or a folder in its place) is a failure.
    static Partial<LoanTable> read(const DataFolder& folder);

    RecordNumber size() const { return RecordNumber(m_rows.size()); }
    const Row& row(RecordNumber record) const { return m_rows[size_t(record)]; }
    quint32 textNumber(RecordNumber record, Text text) const;
    QByteArrayView text(RecordNumber record, Text text) const { return texts(text).text(textNumber(record, text)); }
    const TextNumbers& texts(Text text) const { return m_texts[int(text)]; }
    unsigned char lentByte(RecordNumber record) const {
        return static_cast<unsigned char>(row(record).kindAndLent >> 24);
    }
    bool isLent(RecordNumber record, bool lent) const { return lentByte(record) == (lent ? 1 : 0); }
    // As stored, bit for bit; 0 when not returned.
    TDateTime returnDate(RecordNumber record) const {
        const size_t word = size_t(record) / 64;
        const quint64 below = (quint64(1) << (size_t(record) % 64)) - 1;
        const quint64 marks = m_hasReturnDate[word];
        if ((marks & (below + 1)) == 0)
            return 0;
        return m_returnDates[m_returnDatesBefore[word] + size_t(std::popcount(marks & below))];
    }
    // Not returned, and one direction or the other: a loan `outstanding` lists.
    bool isOpen(RecordNumber record) const { return isOpenLoan(returnDate(record), lentByte(record)); }
    // One row apart from the table, to tell later whether a record still holds that loan: the same texts,
    // direction byte and dates, bit for bit.
    struct Loan {
        std::array<QByteArray, 4> texts;
        unsigned char lentByte = 0;
        TDateTime loanDate = 0;
        TDateTime returnDate = 0;
        bool isHeldBy(const LoanRecordView& record) const;
        // As a record image of its own, to be described: a direction byte of neither direction becomes 0.
        TLoanRecord record() const;
    };
    Loan loanAt(RecordNumber record) const;
    // Whether `loan` is still what row `record` holds, as `Loan::isHeldBy` tells, without a copy of the row.
    bool holds(RecordNumber record, const LoanRecordView& loan) const;

    // The records that follow the last row (`added.first` is size()), as the file grew by them: this costs
    // what they hold, not what the table holds. Their names, phones and titles are not looked up, so a text
    // met again gets a number of its own (as keepTextsOnly says); kinds keep one number each.
    void append(const RecordBlock& added);
    // The return date of `record` as stored now; true when it differs from the one the table had.
    bool setReturnDate(RecordNumber record, TDateTime date);

private:
    void keepReturnDate(RecordNumber record, TDateTime date);
    void countReturnDates();

    std::vector<Row> m_rows;
    std::vector<quint64> m_hasReturnDate;     // a bit for each row, of those whose stored date is not all zero
    std::vector<quint32> m_returnDatesBefore; // for each 64 rows, how many rows before them have one
    std::vector<TDateTime> m_returnDates;     // of those rows, in file order
    TextNumbers m_texts[4];
};
