#include "store/scan/Scan.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/files/IoError.h"
#include "store/files/LoanWrites.h"
#include "store/scan/engine/Turns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include <unistd.h>

namespace {

class ScanTest : public testing::Test {
protected:
    WorkFolder folder;
};

// The fold works each block in a cell of its own, in order within the cell, and joins the blocks in file
// order, every record once, in cells of the threads there are (two for a file of twice the fewest records
// on a thread); a partial record at the end is reported after all of them, with what was joined.
TEST_F(ScanTest, TheFoldJoinsEveryRecordOnceInFileOrderThenThePartialTail) {
    const RecordNumber count = 2 * fewestRecordsOnAThread + 7;
    QByteArray bytes;
    for (RecordNumber i = 0; i < count; ++i)
        bytes += imageOf(discLoan("p", QByteArray::number(i)));
    folder.write(loanFileName, bytes + QByteArray(100, 'x'));

    FoldCells<std::vector<RecordNumber>> seenByCell;
    const Partial<std::vector<RecordNumber>> read = foldInFileOrder<std::vector<RecordNumber>>(
        folder.data(), OpenMode::Tolerant, seenByCell,
        [&](std::vector<RecordNumber>& mine, const LoanBlock& block) {
            block.forEach([&](const LoanRecordView& record, RecordNumber number) {
                EXPECT_EQ(record.title(), QByteArray::number(number));
                mine.push_back(number);
            });
        },
        [&](std::vector<RecordNumber>& joined, std::vector<RecordNumber>&, const LoanBlock& block) {
            block.forEach([&](const LoanRecordView&, RecordNumber number) { joined.push_back(number); });
        });
    ASSERT_TRUE(read.failure.has_value());
    EXPECT_EQ(read.failure->text(), "Read beyond end of file");
    ASSERT_EQ(RecordNumber(read.found.size()), count);
    for (RecordNumber i = 0; i < count; ++i)
        ASSERT_EQ(read.found[size_t(i)], i);
    std::vector<RecordNumber> seen;
    for (int cell = 0; cell < seenByCell.size(); ++cell) {
        EXPECT_TRUE(std::is_sorted(seenByCell[cell].begin(), seenByCell[cell].end()));
        EXPECT_EQ(seenByCell[cell].empty(), cell >= 2) << "two threads of the fewest records at least";
        seen.insert(seen.end(), seenByCell[cell].begin(), seenByCell[cell].end());
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, read.found);
}

// Blocks are worked on by the threads at once, then put in their places in file order; a partial record
// at the end is reported after all of them, and a failure on one thread stops the others.
class ScanTurnsTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        QByteArray bytes;
        for (RecordNumber i = 0; i < count; ++i)
            bytes += imageOf(discLoan("p", QByteArray::number(i)));
        folder.write(loanFileName, bytes + QByteArray(100, 'x'));
    }
    // The records put in their places, as (thread, record); `failAt` is a record whose block fails.
    QString scanInTurns(RecordNumber failAt = -1) {
        return failureText([&] {
            scanAllInTurns(
                folder.data(), OpenMode::Tolerant, 3,
                [&](int, const char* records, qsizetype run, RecordNumber first) {
                    for (qsizetype i = 0; i < run; ++i)
                        EXPECT_EQ(LoanRecordView(records + i * loanRecordSize).title(), QByteArray::number(first + i));
                    if (failAt >= first && failAt < first + run)
                        throw EInOutError(EInOutError::Kind::AccessDenied);
                },
                [&](int thread, const char*, qsizetype run, RecordNumber first) {
                    for (qsizetype i = 0; i < run; ++i)
                        placed.emplace_back(thread, first + i);
                });
        });
    }
    const RecordNumber count = 2 * fewestRecordsOnAThread + 7;
    std::vector<std::pair<int, RecordNumber>> placed;
};

TEST_F(ScanTurnsTest, EveryRecordIsPutInItsPlaceOnceThenThePartialTail) {
    EXPECT_EQ(scanInTurns(), "Read beyond end of file");
    ASSERT_EQ(RecordNumber(placed.size()), count);
    std::set<int> threads;
    for (RecordNumber i = 0; i < count; ++i) {
        ASSERT_EQ(placed[size_t(i)].second, i);
        threads.insert(placed[size_t(i)].first);
    }
    EXPECT_EQ(threads, (std::set<int>{0, 1})) << "two threads of the fewest records at least";
}

TEST_F(ScanTurnsTest, AFailureStopsEveryThreadAfterTheBlocksBeforeIt) {
    const RecordNumber failAt = fewestRecordsOnAThread + 5;
    EXPECT_EQ(scanInTurns(failAt), EInOutError(EInOutError::Kind::AccessDenied).text());
    ASSERT_FALSE(placed.empty());
    EXPECT_LT(placed.back().second, failAt);
    for (size_t i = 0; i < placed.size(); ++i)
        ASSERT_EQ(placed[i].second, RecordNumber(i));
}

// Where the system starts no thread (a limit on them, or no room for a thread's stack), each scan reads
// every record once in its place on the one thread there is, and says so, rather than stopping or waiting
// for a thread that never ran.
TEST_F(ScanTurnsTest, WithoutAThreadToStartTheOneThereIsReadsEveryRecord) {
    const auto inOrder = [this](const std::vector<RecordNumber>& seen) {
        if (RecordNumber(seen.size()) != count)
            return false;
        for (RecordNumber i = 0; i < count; ++i)
            if (seen[size_t(i)] != i)
                return false;
        return true;
    };
    ChildLimits noThreads;
    noThreads.unprivileged = true;
    noThreads.processesLimit = 1;
    const QString outcome = failureInChild(
        [&] {
            std::vector<RecordNumber> inTurns;
            const int threads = scanAllInTurns(
                folder.data(), OpenMode::Checked, 3, [](int, const char*, qsizetype, RecordNumber) {},
                [&](int, const char*, qsizetype run, RecordNumber first) {
                    for (qsizetype i = 0; i < run; ++i)
                        inTurns.push_back(first + i);
                });
            if (threads != 1 || !inOrder(inTurns))
                _exit(5);
        },
        noThreads);
    EXPECT_EQ(outcome, "Read beyond end of file") << "after every whole record";
    const QString foldOutcome = failureInChild(
        [&] {
            FoldCells<std::vector<RecordNumber>> seenByCell;
            const Partial<std::vector<RecordNumber>> read = foldInFileOrder<std::vector<RecordNumber>>(
                folder.data(), OpenMode::Checked, seenByCell,
                [&](std::vector<RecordNumber>&, const LoanBlock& block) {
                    if (block.cell != 0)
                        _exit(6);
                },
                [&](std::vector<RecordNumber>& joined, std::vector<RecordNumber>&, const LoanBlock& block) {
                    block.forEach([&](const LoanRecordView&, RecordNumber number) { joined.push_back(number); });
                });
            if (!inOrder(read.found))
                _exit(5);
            read.throwFailure();
        },
        noThreads);
    EXPECT_EQ(foldOutcome, "Read beyond end of file") << "after every whole record, joined on the one thread";
}

TEST_F(ScanTest, ASmallFileIsReadOnOneThread) {
    for (const char* title : {"r0", "r1", "r2"})
        appendRecord(folder.data(), discLoan("p", title));
    std::vector<int> threads;
    const auto onThread = [&](int thread, const char*, qsizetype, RecordNumber) { threads.push_back(thread); };
    EXPECT_EQ(scanAllInTurns(folder.data(), OpenMode::Checked, 4, onThread, onThread), 1);
    EXPECT_EQ(threads, (std::vector<int>{0, 0}));
}

// A reading of two files at once at the same places is cut into consecutive parts that together hold every
// record once, in file order, each worked on a thread; no records are no parts.
TEST_F(ScanTest, PartsHoldEveryRecordOnceInFileOrder) {
    struct Part {
        RecordNumber first = -1;
        RecordNumber last = -1;
    };
    for (const RecordNumber records :
         {RecordNumber(0), RecordNumber(3), 2 * fewestRecordsOnAThread + 7, 100 * fewestRecordsOnAThread}) {
        const std::vector<Part> parts =
            workInParts<Part>(records, [](Part& part, RecordNumber first, RecordNumber last) {
                part = {first, last};
            });
        EXPECT_EQ(parts.empty(), records == 0);
        RecordNumber next = 0;
        for (const Part& part : parts) {
            EXPECT_EQ(part.first, next);
            EXPECT_GE(part.last - part.first, std::min(records, fewestRecordsOnAThread));
            next = part.last;
        }
        EXPECT_EQ(next, records);
    }
}

} // namespace
