#pragma once

// Every loan of the file as a small row: its texts numbered once for the whole file (a name, a phone, a
// title or a kind that many loans share is kept once), its direction byte and its two dates. The row's
// place is the record's number. A million loans take some 32 MB and the texts they share.

#include "store/DateTime.h"
#include "store/LoanFile.h"
#include "store/OrderedScan.h"
#include "store/Queries.h"
#include "store/StillOut.h"
#include "store/SystemFile.h"
#include "store/TextNumbers.h"

#include <QByteArrayView>

#include <vector>

class LoanTable {
public:
    enum class Text { Person, Phone, Title, Kind };
    struct Row {
        TDateTime loanDate = 0;
        TDateTime returnDate = 0;
        quint32 person = 0;
        quint32 phone = 0;
        quint32 title = 0;
        quint32 kindAndLent = 0; // the kind's number in the low 24 bits, the direction byte above
    };

    // Reads the loan file of `folder` on several threads at once; what was read before a failure is kept
    // with it.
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
    // Not returned, and one direction or the other: a loan `outstanding` lists.
    bool isOpen(RecordNumber record) const { return isOpenLoan(row(record).returnDate, lentByte(record)); }
    // Whether `loan` is still what row `record` holds: the same texts, direction byte and dates, bit for bit.
    bool holds(RecordNumber record, const LoanRecordView& loan) const;

private:
    std::vector<Row> m_rows;
    TextNumbers m_texts[4];
};

// The state now of the file at `path` (as `DataFolder` names the data files); nothing for a file that cannot
// be opened.
std::optional<FileStamp> stampOf(const char* path);
