#include "store/scan/OrderedScan.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/files/IoError.h"
#include "store/files/LoanWrites.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include <unistd.h>

namespace {

class OrderedScanTest : public testing::Test {
protected:
    WorkFolder folder;
};

// Each part sees its own records in order, the parts together every record once; a partial record at the
// end is reported after all of them.
TEST_F(OrderedScanTest, PartsSeeEveryRecordOnceThenThePartialTail) {
    const RecordNumber count = 2 * fewestRecordsInAPart + 7;
    QByteArray bytes;
    for (RecordNumber i = 0; i < count; ++i)
        bytes += imageOf(discLoan("p", QByteArray::number(i)));
    folder.write(loanFileName, bytes + QByteArray(100, 'x'));

    std::array<std::vector<RecordNumber>, 3> seenByPart;
    const QString failure = failureText([&] {
        scanAllInParts(folder.data(), OpenMode::Tolerant, 3,
                       [&](int part, const char* records, qsizetype run, RecordNumber first) {
                           for (qsizetype i = 0; i < run; ++i) {
                               EXPECT_EQ(LoanRecordView(records + i * loanRecordSize).title(),
                                         QByteArray::number(first + i));
                               seenByPart[size_t(part)].push_back(first + i);
                           }
                           return true;
                       });
    });
    EXPECT_EQ(failure, "Read beyond end of file");
    EXPECT_TRUE(seenByPart[2].empty()) << "two parts of the fewest records at least";
    std::vector<RecordNumber> seen = seenByPart[0];
    seen.insert(seen.end(), seenByPart[1].begin(), seenByPart[1].end());
    ASSERT_EQ(RecordNumber(seen.size()), count);
    for (RecordNumber i = 0; i < count; ++i)
        ASSERT_EQ(seen[size_t(i)], i);
}

// Blocks are worked on by the threads at once, then put in their places in file order; a partial record
// at the end is reported after all of them, and a failure on one thread stops the others.
class OrderedScanTurnsTest : public OrderedScanTest {
protected:
    void SetUp() override {
        OrderedScanTest::SetUp();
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
    const RecordNumber count = 2 * fewestRecordsInAPart + 7;
    std::vector<std::pair<int, RecordNumber>> placed;
};

TEST_F(OrderedScanTurnsTest, EveryRecordIsPutInItsPlaceOnceThenThePartialTail) {
    EXPECT_EQ(scanInTurns(), "Read beyond end of file");
    ASSERT_EQ(RecordNumber(placed.size()), count);
    std::set<int> threads;
    for (RecordNumber i = 0; i < count; ++i) {
        ASSERT_EQ(placed[size_t(i)].second, i);
        threads.insert(placed[size_t(i)].first);
    }
    EXPECT_EQ(threads, (std::set<int>{0, 1})) << "two threads of the fewest records at least";
}

TEST_F(OrderedScanTurnsTest, AFailureStopsEveryThreadAfterTheBlocksBeforeIt) {
    const RecordNumber failAt = fewestRecordsInAPart + 5;
    EXPECT_EQ(scanInTurns(failAt), EInOutError(EInOutError::Kind::AccessDenied).text());
    ASSERT_FALSE(placed.empty());
    EXPECT_LT(placed.back().second, failAt);
    for (size_t i = 0; i < placed.size(); ++i)
        ASSERT_EQ(placed[i].second, RecordNumber(i));
}

// Where the system starts no thread (a limit on them, or no room for a thread's stack), each scan reads
// every record once in its place on the one thread there is, and says so, rather than stopping or waiting
// for a thread that never ran.
TEST_F(OrderedScanTurnsTest, WithoutAThreadToStartTheOneThereIsReadsEveryRecord) {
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
    const QString partsOutcome = failureInChild(
        [&] {
            std::array<std::vector<RecordNumber>, 2> byPart;
            const int parts = scanAllInParts(folder.data(), OpenMode::Checked, 3,
                                             [&](int part, const char*, qsizetype run, RecordNumber first) {
                                                 for (qsizetype i = 0; i < run; ++i)
                                                     byPart[size_t(part)].push_back(first + i);
                                                 return true;
                                             });
            byPart[0].insert(byPart[0].end(), byPart[1].begin(), byPart[1].end());
            if (parts != 2 || !inOrder(byPart[0]))
                _exit(5);
        },
        noThreads);
    EXPECT_EQ(partsOutcome, "Read beyond end of file") << "after both parts";
}

TEST_F(OrderedScanTest, ASmallFileIsOnePart) {
    for (const char* title : {"r0", "r1", "r2"})
        appendRecord(folder.data(), discLoan("p", title));
    std::vector<int> parts;
    EXPECT_EQ(scanAllInParts(folder.data(), OpenMode::Checked, 4,
                             [&](int part, const char*, qsizetype, RecordNumber) {
                                 parts.push_back(part);
                                 return true;
                             }),
              1);
    EXPECT_EQ(parts, std::vector<int>{0});
}

} // namespace
