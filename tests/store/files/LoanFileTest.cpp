/*
 * Runs the loan file's operations on real files in a fresh folder for each test: append, scan,
 * read of one record, return and reopening. Most tests lay down known bytes or append records,
 * call the store, then compare the whole file or the titles scanned. The expected errors are
 * compared as text, and those that need lesser rights or a descriptor limit are raised in a child
 * process. What a missing file means depends on the open mode: a tolerant scan finds nothing, a
 * checked one fails.
 */
#include "store/files/LoanFile.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/files/Catalogue.h"
#include "store/files/IoError.h"
#include "store/files/LoanWrites.h"
#include "store/files/SystemFile.h"
#include "store/scan/Scan.h"
#include "store/text/Win1251.h"

#include <gtest/gtest.h>

#include <QDir>

#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include <unistd.h>

namespace {

struct Seen {
    RecordNumber number;
    // A copy of the title's bytes, so it can be compared after the scan has moved on.
    QByteArray title;
};

// A failed read is thrown at the end of the scan, so the caller then gets none of the records
// already visited.
std::vector<Seen> scanTitles(const DataFolder& folder, OpenMode mode) {
    std::vector<Seen> seen;
    readInFileOrder(folder, mode, [&](const LoanRecordView& record, RecordNumber number) {
        seen.push_back({number, record.title().toByteArray()});
        return true;
    }).throwFailure();
    return seen;
}

class LoanFileTest : public testing::Test {
protected:
    WorkFolder folder;
};

// The process runs in `folder` while it lives.
class RunningIn {
public:
    // The current folder belongs to the whole process, so the old path is saved before the change
    // and put back by the destructor, even when an assertion leaves the test early.
    explicit RunningIn(const WorkFolder& folder) : m_previous(QDir::currentPath()) { QDir::setCurrent(folder.path()); }
    ~RunningIn() { QDir::setCurrent(m_previous); }
    RunningIn(const RunningIn&) = delete;
    RunningIn& operator=(const RunningIn&) = delete;

private:
    QString m_previous;
};

// The store works on the files of the folder it is handed: not on another folder's, nor on those of the
// folder the process runs in.
TEST_F(LoanFileTest, TheFilesAreThoseOfTheFolderHandedIn) {
    const WorkFolder other;
    const WorkFolder current;
    current.write(loanFileName, imageOf(discLoan("c", "current")));
    current.write(catalogueFileName, "current|kind\r\n");
    // Declared after `current`, so it is destroyed first and the process has left that folder by
    // the time `current` goes.
    const RunningIn runningThere(current);
    appendRecord(folder.data(), discLoan("a", "first"));
    EXPECT_TRUE(addCatalogueEntry(folder.data(), "first", "kind"));
    // The return date written here is taken out again by reopenRecord, so the file must once more
    // equal the image first appended.
    EXPECT_EQ(rewriteReturnDate(
                  folder.data(), 0, [](const LoanRecordView& record, RecordNumber) { return !record.isReturned(); },
                  45400.25),
              0);
    EXPECT_EQ(reopenRecord(folder.data(), 0), Reopening::Reopened);
    EXPECT_EQ(folder.read(loanFileName), imageOf(discLoan("a", "first")));
    EXPECT_EQ(folder.read(catalogueFileName), "first|kind\r\n");
    const std::vector<Seen> seen = scanTitles(folder.data(), OpenMode::Checked);
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].title, "first");
    EXPECT_EQ(recordAt(folder.data(), 0)->view().title(), "first");
    EXPECT_EQ(loadCatalogue(folder.data()).size(), 1U);
    EXPECT_TRUE(scanTitles(other.data(), OpenMode::Tolerant).empty());
    EXPECT_EQ(failureText([&] { recordAt(other.data(), 0); }), "File not found");
    // Neither the tolerant scan nor the failed read may create a file.
    EXPECT_TRUE(QDir(other.path()).isEmpty());
    EXPECT_EQ(current.read(loanFileName), imageOf(discLoan("c", "current")));
    EXPECT_EQ(current.read(catalogueFileName), "current|kind\r\n");
}

TEST_F(LoanFileTest, NoFileIsAnEmptyStoreUntilTheFirstAppend) {
    EXPECT_TRUE(scanTitles(folder.data(), OpenMode::Tolerant).empty());
    EXPECT_EQ(failureText([&] { scanTitles(folder.data(), OpenMode::Checked); }), "File not found");
    EXPECT_FALSE(folder.exists(loanFileName));
    appendRecord(folder.data(), discLoan("a", "first"));
    // One record is the whole file: 456 bytes, with no header before it.
    EXPECT_EQ(folder.read(loanFileName).size(), 456);
}

// Unlike a missing file, an empty one passes the checked open.
TEST_F(LoanFileTest, EmptyFileHasNoRecordsAndTakesRecordZero) {
    folder.write(loanFileName, {});
    EXPECT_TRUE(scanTitles(folder.data(), OpenMode::Checked).empty());
    appendRecord(folder.data(), discLoan("a", "first"));
    EXPECT_EQ(folder.read(loanFileName), imageOf(discLoan("a", "first")));
}

TEST_F(LoanFileTest, PartialTailIsReadBeyondEndAndTheNextAppendRepairsIt) {
    QByteArray bytes;
    for (const char* title : {"r0", "r1", "r2"})
        bytes += imageOf(discLoan("p", title));
    // Three records take 3 * 456 = 1368 bytes, and the tail makes 1468. The next append must start
    // at 1368, over the tail, and leave 4 * 456 = 1824 bytes.
    folder.write(loanFileName, bytes + QByteArray(100, 'x'));

    // Collected here and not through scanTitles, whose exception would lose the three whole
    // records read before the failure.
    std::vector<Seen> seen;
    const QString failure = failureText([&] {
        readInFileOrder(folder.data(), OpenMode::Tolerant, [&](const LoanRecordView& record, RecordNumber number) {
            seen.push_back({number, record.title().toByteArray()});
            return true;
        }).throwFailure();
    });
    EXPECT_EQ(failure, "Read beyond end of file");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].number, 2);
    EXPECT_EQ(seen[2].title, "r2");

    appendRecord(folder.data(), discLoan("p", "r3"));
    EXPECT_EQ(folder.read(loanFileName), bytes + imageOf(discLoan("p", "r3")));
}

// The file is 5000 * 456 = 2280000 bytes. Each title is its record's number, so a record skipped,
// repeated or read from a wrong offset shows up at once.
TEST_F(LoanFileTest, RecordsAcrossManyReadsComeInOrder) {
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += imageOf(discLoan("p", QByteArray::number(i)));
    folder.write(loanFileName, bytes);
    const auto seen = scanTitles(folder.data(), OpenMode::Checked);
    ASSERT_EQ(seen.size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(seen[i].number, i);
        ASSERT_EQ(seen[i].title, QByteArray::number(i));
    }
}

TEST_F(LoanFileTest, StepEndsTheScanEarly) {
    for (const char* title : {"r0", "r1", "r2"})
        appendRecord(folder.data(), discLoan("p", title));
    int visited = 0;
    readInFileOrder(folder.data(), OpenMode::Checked, [&](const LoanRecordView&, RecordNumber number) {
        ++visited;
        // Record 0 gives true and the scan goes on; record 1 gives false and ends it, so r2 is not
        // visited. Stopping this way is no failure, and throwFailure must not throw.
        return number < 1;
    }).throwFailure();
    EXPECT_EQ(visited, 2);
}

// Only a save or a return asks to write: a file the user may only read is read whole.
TEST_F(LoanFileTest, ReadOnlyFileIsReadButRefusesAppendsAndReturns) {
    folder.write(loanFileName, imageOf(discLoan("p", "t")));
    QFile::setPermissions(folder.path() + "/datastr.kvt", QFileDevice::ReadOwner | QFileDevice::ReadOther);
    // Permission bits do not hold back root, so the attempts are made in a child without
    // privileges.
    const ChildLimits unprivileged{.unprivileged = true};
    const auto scanFindsTheRecord = [this](OpenMode mode) {
        return [this, mode] {
            // The child reports back only a failure's text, so a wrong count is thrown as an error
            // to make that text differ from the expected empty one.
            if (scanTitles(folder.data(), mode).size() != 1)
                throw EInOutError(EInOutError::Kind::Other, 999);
        };
    };
    EXPECT_EQ(failureInChild(scanFindsTheRecord(OpenMode::Tolerant), unprivileged), "");
    EXPECT_EQ(failureInChild(scanFindsTheRecord(OpenMode::Checked), unprivileged), "");
    EXPECT_EQ(failureInChild([&] { appendRecord(folder.data(), discLoan("p", "u")); }, unprivileged),
              "File access denied");
    const auto markReturned = [&] {
        // The predicate accepts whatever record it is given, so the refusal can only come from the
        // file.
        rewriteReturnDate(
            folder.data(), 0, [](auto&&...) { return true; }, 1.0);
    };
    EXPECT_EQ(failureInChild(markReturned, unprivileged), "File access denied");
    EXPECT_EQ(folder.read(loanFileName), imageOf(discLoan("p", "t")));
}

TEST_F(LoanFileTest, TooManyOpenFiles) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' type checks need descriptors of their own";
#endif
    appendRecord(folder.data(), discLoan("p", "t"));
    // The limit is for the child alone; the record was appended before it, and the parent can
    // still open the file for the last comparison.
    const ChildLimits limits{.openFilesLimit = 0};
    EXPECT_EQ(failureInChild([&] { scanTitles(folder.data(), OpenMode::Checked); }, limits), "Too many open files");
    EXPECT_EQ(failureInChild([&] { appendRecord(folder.data(), discLoan("p", "v")); }, limits), "Too many open files");
    EXPECT_EQ(folder.read(loanFileName), imageOf(discLoan("p", "t")));
}

TEST_F(LoanFileTest, VanishedDataFolderIsInvalidFilename) {
    const DataFolder gone(folder.path() + "/gone");
    // Made and removed again, so the path is well formed but its folder is missing. That turns
    // "File not found" into "Invalid filename", while a tolerant scan still finds an empty store.
    QDir().mkdir(gone.path());
    QDir().rmdir(gone.path());
    EXPECT_TRUE(scanTitles(gone, OpenMode::Tolerant).empty());
    EXPECT_EQ(failureText([&] { appendRecord(gone, discLoan("p", "t")); }), "Invalid filename");
    EXPECT_EQ(failureText([&] { scanTitles(gone, OpenMode::Checked); }), "Invalid filename");
    EXPECT_EQ(failureText([&] {
                  rewriteReturnDate(
                      gone, 0, [](auto&&...) { return true; }, 1.0);
              }),
              "Invalid filename");
}

} // namespace
