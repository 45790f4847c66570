/*
 * Stresses the loan file and the catalogue with several processes at once and with kills in
 * mid-append, then reads the result back from disk. Two tests start copies of a helper program
 * through startHelper, wait for them all and only then examine the files; the third forks a child
 * that appends until it is killed. For the loan file, takeCensus rebuilds each record from its
 * writer and sequence, so lost, torn and doubled records show up as counts the tests compare.
 */
#include "StressRecords.h"
#include "WorkFolder.h"
#include "store/files/LoanWrites.h"
#include "store/files/SystemFile.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>

#include <csignal>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Census {
    std::map<int, std::set<int>> sequences; // by writer
    int records = 0;
    int returned = 0;
    int damaged = 0;
    int duplicates = 0;
};

// Reads the file as it lies; a partial tail is allowed and reported as such.
Census takeCensus(const QByteArray& bytes, qsizetype* partialTail) {
    Census census;
    // Integer division drops an unfinished record: 2 * loanRecordSize + 1 bytes give whole = 2 and
    // a tail of 1.
    const qsizetype whole = bytes.size() / loanRecordSize;
    *partialTail = bytes.size() - whole * loanRecordSize;
    for (qsizetype i = 0; i < whole; ++i) {
        const auto identity = stress::identify(LoanRecordView(bytes.constData() + i * loanRecordSize));
        ++census.records;
        // A damaged record still counts in records, but has no trustworthy writer or sequence to
        // file it under.
        if (!identity) {
            ++census.damaged;
            continue;
        }
        census.returned += identity->returned ? 1 : 0;
        // insert().second is false when this writer's sequence was already seen, so a third copy
        // counts as a second duplicate.
        if (!census.sequences[identity->writer].insert(identity->sequence).second)
            ++census.duplicates;
    }
    return census;
}

// A second copy of the program started in `folder`, as the program is started in its data folder.
QProcess* startHelper(const WorkFolder& folder, const QStringList& arguments) {
    // The caller owns the process; the tests hold it in a unique_ptr, whose deletion kills a
    // helper still running when an assertion returns early.
    auto* helper = new QProcess;
    helper->setWorkingDirectory(folder.path());
    helper->start(QStringLiteral(STRESS_HELPER), arguments);
    helper->waitForStarted();
    return helper;
}

class ReliabilityTest : public testing::Test {
protected:
    WorkFolder folder;
};

TEST_F(ReliabilityTest, CopiesAppendingAndMarkingAtOnceLoseAndTearNothing) {
    constexpr int writers = 4;
    constexpr int perWriter = 2500;
    constexpr int marks = 400;
    std::vector<std::unique_ptr<QProcess>> helpers;
    for (int writer = 0; writer < writers; ++writer)
        helpers.emplace_back(startHelper(folder, {"append", QString::number(writer), QString::number(perWriter)}));
    // Runs alongside the writers: the helper retries while the file or an open record is missing.
    // It can reach its count only because marks (400) is below the 4 * 2500 = 10000 records
    // appended.
    std::unique_ptr<QProcess> marker(startHelper(folder, {"mark", QString::number(marks)}));
    for (auto& helper : helpers) {
        ASSERT_TRUE(helper->waitForFinished(120000));
        ASSERT_EQ(helper->exitCode(), 0) << helper->readAllStandardError().toStdString();
    }
    ASSERT_TRUE(marker->waitForFinished(120000));
    ASSERT_EQ(marker->exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(marker->exitCode(), 0) << marker->readAllStandardError().toStdString();
    const int marked = marker->readAllStandardOutput().trimmed().toInt();
    EXPECT_EQ(marked, marks);

    qsizetype tail = 0;
    const Census census = takeCensus(folder.read(loanFileName), &tail);
    EXPECT_EQ(tail, 0);
    EXPECT_EQ(census.records, writers * perWriter);
    EXPECT_EQ(census.damaged, 0);
    EXPECT_EQ(census.duplicates, 0);
    // A mark overwritten by a concurrent append would leave fewer returned records than the marker
    // reported.
    EXPECT_EQ(census.returned, marked);
    for (int writer = 0; writer < writers; ++writer)
        EXPECT_EQ(census.sequences.count(writer) ? census.sequences.at(writer).size() : 0, size_t(perWriter))
            << "writer " << writer;
    std::printf("[figures] %d processes appended %d records and marked %d returned: none lost, torn or doubled\n",
                writers, census.records, marked);
}

TEST_F(ReliabilityTest, CopiesAddingTheSameTitlesWriteEachOnce) {
    constexpr int copies = 3;
    constexpr int titles = 1000;
    std::vector<std::unique_ptr<QProcess>> helpers;
    for (int copy = 0; copy < copies; ++copy)
        helpers.emplace_back(startHelper(folder, {"titles", QString::number(titles)}));
    for (auto& helper : helpers) {
        ASSERT_TRUE(helper->waitForFinished(120000));
        ASSERT_EQ(helper->exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(helper->exitCode(), 0) << helper->readAllStandardError().toStdString();
    }
    const QList<QByteArray> lines = folder.read("items.txt").split('\n');
    // Splitting "a\nb\n" gives "a", "b" and an empty last piece, so that piece is left out here
    // and in the count.
    std::set<QByteArray> distinct(lines.begin(), lines.end() - 1);
    EXPECT_EQ(lines.size() - 1, titles);
    EXPECT_EQ(distinct.size(), size_t(titles));
    EXPECT_TRUE(lines.last().isEmpty()); // every line ended
    std::printf("[figures] %d processes added the same %d titles at once: %lld lines, each once\n", copies, titles,
                qint64(lines.size() - 1));
}

TEST_F(ReliabilityTest, KillsDuringAppendsLeaveWholeRecordsAndTheNextAppendRepairs) {
    constexpr int kills = 150;
    int partialTails = 0;
    for (int round = 0; round < kills; ++round) {
        const pid_t child = fork();
        // The child's loop has no exit condition, so it doesn't go on into the test's own code.
        // Using round as the writer lets sequences restart at 0 in the same growing file without
        // duplicates.
        if (child == 0) {
            setFlushToDisk(false);
            for (int sequence = 0;; ++sequence)
                appendRecord(folder.data(), stress::record(round, sequence));
        }
        usleep(useconds_t(QRandomGenerator::global()->bounded(300, 6000)));
        kill(child, SIGKILL);
        // Reaping the child first ensures it can't write any more while the file is read.
        waitpid(child, nullptr, 0);

        qsizetype tail = 0;
        const Census census = takeCensus(folder.read(loanFileName), &tail);
        // A tail is counted, not failed. The next append must write over it, or later records
        // would be misaligned and read as damaged.
        partialTails += tail != 0 ? 1 : 0;
        ASSERT_EQ(census.damaged, 0) << "round " << round;
        ASSERT_EQ(census.duplicates, 0) << "round " << round;
        // Each writer's records are its first ones, in order, with no gap.
        for (const auto& [writer, sequences] : census.sequences)
            ASSERT_EQ(*sequences.rbegin() + 1, int(sequences.size())) << "writer " << writer;
    }
    // Rounds used writers 0 to 149, so writer 150 is new.
    appendRecord(folder.data(), stress::record(kills, 0));
    qsizetype tail = 0;
    const Census census = takeCensus(folder.read(loanFileName), &tail);
    EXPECT_EQ(tail, 0);
    EXPECT_EQ(census.damaged, 0);
    std::printf("[figures] %d kills during appends survived (%d left a partial tail, repaired by the next "
                "append), %d records\n",
                kills, partialTails, census.records);
}

} // namespace
