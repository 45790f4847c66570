#include "store/exchange/OutstandingList.h"

#include "store/exchange/Export.h"
#include "store/exchange/LoanLine.h"
#include "store/exchange/Output.h"
#include "store/exchange/Statement.h"
#include "store/files/DueDates.h"
#include "store/files/IoError.h"
#include "store/ledger/StillOut.h"
#include "store/scan/Scan.h"

#include <QByteArrayView>

#include <cerrno>
#include <memory>
#include <vector>

namespace {

void flushed(std::FILE* out) {
    if (std::fflush(out) != 0)
        throw EInOutError::ofOutput(errno);
}

// Lines made one after another on one thread and kept to be written later, in another order, in blocks that
// never move: each loan's line is made on the thread that read it, and written once the order is known.
class KeptLines {
public:
    // Where the next line goes.
    Output& next() {
        if (m_blocks.empty() || m_blocks.back()->written().size() > blockSize - longestLine)
            m_blocks.push_back(std::make_unique<Output>(nullptr, Output::Writing::WhenAsked, size_t(blockSize)));
        Output& block = *m_blocks.back();
        m_lines.push_back({quint32(m_blocks.size() - 1), quint32(block.written().size())});
        return block;
    }
    QByteArrayView line(quint32 index) const {
        const Line& line = m_lines[index];
        const QByteArrayView block = m_blocks[line.block]->written();
        const bool lastOfBlock = index + 1 == m_lines.size() || m_lines[index + 1].block != line.block;
        return block.sliced(line.start, (lastOfBlock ? block.size() : m_lines[index + 1].start) - line.start);
    }

private:
    static constexpr qsizetype blockSize = qsizetype(4) << 20;
    static constexpr qsizetype longestLine = 64 * 1024;
    struct Line {
        quint32 block;
        quint32 start;
    };
    std::vector<std::unique_ptr<Output>> m_blocks;
    std::vector<Line> m_lines;
};

// "  срок 15.01.2027", and ", просрочен с 12 дни" once it is past, for a loan that has a due day.
void writeDue(Output& line, const LoanRecordView& loan, RecordNumber number, const DueDates& dates, QDate today) {
    const auto due = dates.dueOf(loan, number);
    if (!due)
        return;
    line.utf8("  срок ").day(startOfDay(*due));
    if (const auto late = daysOverdue(loan, number, dates, today))
        line.utf8(", просрочен с ").number(*late).utf8(*late == 1 ? " ден" : " дни");
}

void writeOutstanding(Output& lines, const LoanRecordView& loan, RecordNumber number, TDateTime today,
                      const DueDates& dates) {
    const auto days = daysOut(loan.loanDate(), today);
    lines.day(loan.loanDate()).utf8("  ");
    days ? lines.number(*days) : lines.utf8("?");
    describeLoan(lines.utf8(" дни  "), loan, {.day = false, .phone = true});
    lines.utf8("  #").number(number);
    writeDue(lines, loan, number, dates, dayOf(today));
    lines.utf8("\n");
}

// Loans that already come oldest first in the file are written as they are read. Should another program
// change the file after it was looked at so that they no longer do, the writing stops there: LoanFileChanged.
void writeOutstandingAsRead(const DataFolder& folder, const LoanFilter& filter, TDateTime today, std::FILE* out) {
    FoldCells<OldestFirst> ofBlock;
    OldestFirst written;
    writeInFileOrder(
        folder, out,
        [&](int cell, Output& block, const LoanRecordView& loan, RecordNumber number) {
            if (!isOutstanding(filter, today, loan, number))
                return;
            ofBlock[cell].see(loan);
            writeOutstanding(block, loan, number, today, *filter.dueDates);
        },
        [&](int cell) {
            written.follow(ofBlock[cell]);
            ofBlock[cell] = OldestFirst();
            if (!written.holds())
                throw LoanFileChanged();
        });
    flushed(out);
}

// Loans in any order: each line is made on the thread that read the loan and kept until the order is known.
void writeOutstandingSorted(const DataFolder& folder, const LoanFilter& filter, TDateTime today, std::FILE* out) {
    FoldCells<KeptLines> linesOn;
    const auto open = outstanding(
        folder, filter, today,
        [&](int cell, const LoanRecordView& loan, RecordNumber number) {
            writeOutstanding(linesOn[cell].next(), loan, number, today, *filter.dueDates);
        },
        OpenMode::CheckedIfThere);
    // Lines that lie one after another are written together.
    QByteArrayView run;
    const auto writeRun = [&run, out] {
        if (!run.isEmpty() && std::fwrite(run.data(), 1, size_t(run.size()), out) != size_t(run.size()))
            throw EInOutError::ofOutput(errno);
    };
    for (const DescribedLoan& loan : open.found) {
        const QByteArrayView line = linesOn[loan.cell].line(loan.index);
        if (!run.isEmpty() && run.data() + run.size() == line.data()) {
            run = QByteArrayView(run.data(), run.size() + line.size());
            continue;
        }
        writeRun();
        run = line;
    }
    writeRun();
    flushed(out);
    open.throwFailure();
}

} // namespace

void writeOutstandingList(const DataFolder& folder, const LoanFilter& filter, TDateTime today, std::FILE* out) {
    const Partial<bool> inFileOrder = outstandingInFileOrder(folder, filter, today, OpenMode::CheckedIfThere);
    // A partial record at the end ends both readings after every whole one: the loans before it in file
    // order are written as read, not kept.
    const bool wholeRecordsRead =
        !inFileOrder.failure || inFileOrder.failure->kind() == EInOutError::Kind::ReadBeyondEnd;
    if (inFileOrder.found && wholeRecordsRead)
        writeOutstandingAsRead(folder, filter, today, out);
    else
        writeOutstandingSorted(folder, filter, today, out);
}
