/*
 * Exercises the loan file's readers and writers against real files in a temporary folder,
 * comparing raw bytes as well as decoded records. Helpers build a record, take its 456-byte image
 * and gather titles from a scan, so a test can write a file by hand, run one operation and compare
 * the outcome. Failures arrive as exceptions whose text is checked, or as a value kept beside the
 * records read before them. Scans split over threads are checked for order and completeness. Cases
 * that need limits or lesser rights run in a child process, so the limits do not touch the test
 * process itself.
 */
#include "store/files/LoanFile.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/files/Catalogue.h"
#include "store/files/IoError.h"
#include "store/files/LoanWrites.h"
#include "store/files/SystemFile.h"
#include "store/scan/Scan.h"
#include "store/scan/engine/Turns.h"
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

// Phone, kind and loan date are fixed, so two calls with the same arguments give records with
// equal images, and a test can rebuild the bytes it expects instead of keeping them. A `returned`
// of 0 stands for a loan still out.
TLoanRecord loan(const QByteArray& person, const QByteArray& title, bool lent = true, TDateTime returned = 0) {
    TLoanRecord record;
    record.setPersonName(person);
    record.setPhone("0888 123 456");
    record.setTitle(title);
    record.setKind(cp1251("Диск"));
    record.setLent(lent);
    record.setLoanDate(45358.5);
    record.setReturnDate(returned);
    return record;
}

// The QByteArray constructor copies the bytes, so the image stays valid after a temporary record
// is gone.
QByteArray image(const TLoanRecord& record) {
    return QByteArray(record.data(), loanRecordSize);
}

// Holds its own copy of the title, so it can be compared after the scan's buffers are gone.
struct Seen {
    RecordNumber number;
    QByteArray title;
};

// A failed scan throws from throwFailure, and the titles gathered so far are lost with it. Tests
// that need both the records and the failure collect through their own callback instead.
std::vector<Seen> scanTitles(const DataFolder& folder, OpenMode mode) {
    std::vector<Seen> seen;
    readInFileOrder(folder, mode, [&](const LoanRecordView& record, RecordNumber number) {
        seen.push_back({number, record.title().toByteArray()});
        return true;
    }).throwFailure();
    return seen;
}

// GoogleTest builds a new fixture for each test, so each starts with a WorkFolder of its own and
// shares no files with the others.
class LoanFileTest : public testing::Test {
protected:
    WorkFolder folder;
};

// A text is one length byte followed by a field of fixed width: 1+80 for the person, 1+80 for the
// phone, 1+255 for the title, 1+20 for the kind. With one lent byte and two 8-byte dates that
// makes 456. Files already written depend on these offsets, so a change that breaks this test also
// makes them unreadable.
TEST_F(LoanFileTest, RecordLayoutIsByteExact) {
    appendRecord(folder.data(), loan(cp1251("Иван"), cp1251("Матрицата"), true, 0));
    const QByteArray bytes = folder.read(loanFileName);
    ASSERT_EQ(bytes.size(), 456);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes.mid(1, 4), cp1251("Иван"));
    // Unused room in a field is zeroed: the name ends at byte 4 and its field at byte 80, which
    // leaves 5 to 80, or 76 bytes.
    EXPECT_EQ(bytes.mid(5, 76), QByteArray(76, 0));
    EXPECT_EQ(bytes[81], 12);
    EXPECT_EQ(bytes.mid(82, 12), QByteArray("0888 123 456"));
    EXPECT_EQ(bytes[162], 9);
    EXPECT_EQ(bytes.mid(163, 9), cp1251("Матрицата"));
    // The title's text ends at byte 171 and its field at 417, so 246 zero bytes remain.
    EXPECT_EQ(bytes.mid(172, 246), QByteArray(246, 0));
    EXPECT_EQ(bytes[418], 4);
    EXPECT_EQ(bytes.mid(419, 4), cp1251("Диск"));
    EXPECT_EQ(bytes[439], 1);
    double loanDate = 0;
    std::memcpy(&loanDate, bytes.constData() + 440, 8); // the file is little-endian, as this machine
    EXPECT_EQ(loanDate, 45358.5);
    // A return date of 0 is stored as eight zero bytes, the form of a loan not yet returned.
    EXPECT_EQ(bytes.mid(448, 8), QByteArray(8, 0));
}

// The process runs in `folder` while it lives.
class RunningIn {
public:
    // The old directory is saved in the initialiser, before the body changes it. The current
    // directory belongs to the whole process, so relative paths on other threads are affected too.
    explicit RunningIn(const WorkFolder& folder) : m_previous(QDir::currentPath()) { QDir::setCurrent(folder.path()); }
    ~RunningIn() { QDir::setCurrent(m_previous); }
    // A copy would set the directory back a second time, when it is destroyed, so copying is ruled
    // out.
    RunningIn(const RunningIn&) = delete;
    RunningIn& operator=(const RunningIn&) = delete;

private:
    QString m_previous;
};

// The store works on the files of the folder it is handed: not on another folder's, nor on those of the
// folder the process runs in.
TEST_F(LoanFileTest, TheFilesAreThoseOfTheFolderHandedIn) {
    const WorkFolder other;
    // Holds files with the same names as the store's own, so an operation that used a relative
    // path would change or read these and be caught by the comparisons at the end.
    const WorkFolder current;
    current.write(loanFileName, image(loan("c", "current")));
    current.write(catalogueFileName, "current|kind\r\n");
    // Declared after `current`, so it is destroyed first and the process has left that folder
    // before `current` is destroyed.
    const RunningIn runningThere(current);
    appendRecord(folder.data(), loan("a", "first"));
    EXPECT_TRUE(addCatalogueEntry(folder.data(), "first", "kind"));
    EXPECT_EQ(rewriteReturnDate(
                  folder.data(), 0, [](const LoanRecordView& record, RecordNumber) { return !record.isReturned(); },
                  45400.25),
              0);
    // Takes back the date stamped just above, so the file must again equal the image of a loan
    // never returned, byte for byte.
    EXPECT_EQ(reopenRecord(folder.data(), 0), Reopening::Reopened);
    EXPECT_EQ(folder.read(loanFileName), image(loan("a", "first")));
    EXPECT_EQ(folder.read(catalogueFileName), "first|kind\r\n");
    const std::vector<Seen> seen = scanTitles(folder.data(), OpenMode::Checked);
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].title, "first");
    EXPECT_EQ(recordAt(folder.data(), 0)->view().title(), "first");
    EXPECT_EQ(loadCatalogue(folder.data()).size(), 1U);
    // Neither reading a folder without a loan file nor failing to find a record there may create
    // anything, which the isEmpty check below confirms.
    EXPECT_TRUE(scanTitles(other.data(), OpenMode::Tolerant).empty());
    EXPECT_EQ(failureText([&] { recordAt(other.data(), 0); }), "File not found");
    EXPECT_TRUE(QDir(other.path()).isEmpty());
    EXPECT_EQ(current.read(loanFileName), image(loan("c", "current")));
    EXPECT_EQ(current.read(catalogueFileName), "current|kind\r\n");
}

TEST_F(LoanFileTest, LongTextsAreCutToTheirFields) {
    TLoanRecord record;
    record.setPersonName(QByteArray(200, 'n'));
    record.setPhone(QByteArray(90, '1'));
    record.setTitle(QByteArray(300, 't'));
    record.setKind(QByteArray(25, 'k'));
    appendRecord(folder.data(), record);
    // Counts the callback's runs. Without it the expectations inside would pass unnoticed if no
    // record were read at all.
    int read = 0;
    readInFileOrder(folder.data(), OpenMode::Checked, [&read](const LoanRecordView& stored, RecordNumber) {
        ++read;
        EXPECT_EQ(stored.personName(), QByteArray(80, 'n'));
        EXPECT_EQ(stored.phone(), QByteArray(80, '1'));
        EXPECT_EQ(stored.title(), QByteArray(255, 't'));
        EXPECT_EQ(stored.kind(), QByteArray(20, 'k'));
        return true;
    }).throwFailure();
    EXPECT_EQ(read, 1);
}

TEST_F(LoanFileTest, NoFileIsAnEmptyStoreUntilTheFirstAppend) {
    EXPECT_TRUE(scanTitles(folder.data(), OpenMode::Tolerant).empty());
    // The mode decides what a missing file means: Tolerant reads it as no records, Checked fails.
    // Neither creates it; the append does.
    EXPECT_EQ(failureText([&] { scanTitles(folder.data(), OpenMode::Checked); }), "File not found");
    EXPECT_FALSE(folder.exists(loanFileName));
    appendRecord(folder.data(), loan("a", "first"));
    EXPECT_EQ(folder.read(loanFileName).size(), 456);
}

// A file of zero bytes differs from a missing one: even the Checked mode accepts it, and the first
// append starts at offset 0.
TEST_F(LoanFileTest, EmptyFileHasNoRecordsAndTakesRecordZero) {
    folder.write(loanFileName, {});
    EXPECT_TRUE(scanTitles(folder.data(), OpenMode::Checked).empty());
    appendRecord(folder.data(), loan("a", "first"));
    EXPECT_EQ(folder.read(loanFileName), image(loan("a", "first")));
}

TEST_F(LoanFileTest, PartialTailIsReadBeyondEndAndTheNextAppendRepairsIt) {
    QByteArray bytes;
    for (const char* title : {"r0", "r1", "r2"})
        bytes += image(loan("p", title));
    // Three whole records take 1368 bytes and the tail 100 more, too few for a fourth.
    folder.write(loanFileName, bytes + QByteArray(100, 'x'));

    // Declared outside the failing lambda, so the records read before the exception are still
    // there to check.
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

    appendRecord(folder.data(), loan("p", "r3"));
    // The new record starts at byte 1368, where the tail began, not at the old end of 1468.
    // Appending after the tail would shift that record and those after it off the 456-byte grid.
    EXPECT_EQ(folder.read(loanFileName), bytes + image(loan("p", "r3")));
}

// The file is 5000 × 456 = 2,280,000 bytes, and each title is its own record number, so a record
// skipped, repeated or misplaced where one read meets the next shows up as a wrong title.
TEST_F(LoanFileTest, RecordsAcrossManyReadsComeInOrder) {
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += image(loan("p", QByteArray::number(i)));
    folder.write(loanFileName, bytes);
    const auto seen = scanTitles(folder.data(), OpenMode::Checked);
    ASSERT_EQ(seen.size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(seen[i].number, i);
        ASSERT_EQ(seen[i].title, QByteArray::number(i));
    }
}

// The fold works each block in a cell of its own, in order within the cell, and joins the blocks in file
// order, every record once, in cells of the threads there are (two for a file of twice the fewest records
// on a thread); a partial record at the end is reported after all of them, with what was joined.
TEST_F(LoanFileTest, TheFoldJoinsEveryRecordOnceInFileOrderThenThePartialTail) {
    // Two full shares and a remainder of 7, so the count does not divide evenly between the
    // threads.
    const RecordNumber count = 2 * fewestRecordsOnAThread + 7;
    QByteArray bytes;
    for (RecordNumber i = 0; i < count; ++i)
        bytes += image(loan("p", QByteArray::number(i)));
    folder.write(loanFileName, bytes + QByteArray(100, 'x'));

    FoldCells<std::vector<RecordNumber>> seenByCell;
    const Partial<std::vector<RecordNumber>> read = foldInFileOrder<std::vector<RecordNumber>>(
        folder.data(), OpenMode::Tolerant, seenByCell,
        [&](std::vector<RecordNumber>& mine, const LoanBlock& block) {
            block.forEach([&](const LoanRecordView& record, RecordNumber number) {
                // The title was written as the record's number, so this ties the number the block
                // reports to the bytes it was given.
                EXPECT_EQ(record.title(), QByteArray::number(number));
                mine.push_back(number);
            });
        },
        [&](std::vector<RecordNumber>& joined, std::vector<RecordNumber>&, const LoanBlock& block) {
            // Joining goes by the block alone and ignores the cell, so `joined` comes out in file
            // order whichever cell worked on the block.
            block.forEach([&](const LoanRecordView&, RecordNumber number) { joined.push_back(number); });
        });
    ASSERT_TRUE(read.failure.has_value());
    EXPECT_EQ(read.failure->text(), "Read beyond end of file");
    ASSERT_EQ(RecordNumber(read.found.size()), count);
    for (RecordNumber i = 0; i < count; ++i)
        ASSERT_EQ(read.found[size_t(i)], i);
    std::vector<RecordNumber> seen;
    // The cells are checked apart from the joined result: each is in rising order, and only the
    // first two received records.
    for (int cell = 0; cell < seenByCell.size(); ++cell) {
        EXPECT_TRUE(std::is_sorted(seenByCell[cell].begin(), seenByCell[cell].end()));
        EXPECT_EQ(seenByCell[cell].empty(), cell >= 2) << "two threads of the fewest records at least";
        seen.insert(seen.end(), seenByCell[cell].begin(), seenByCell[cell].end());
    }
    // Which blocks a cell gets is not fixed, so the concatenated cells are sorted before the
    // comparison. Equality with the joined list then shows that no record was worked on twice or
    // left out.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, read.found);
}

// Blocks are worked on by the threads at once, then put in their places in file order; a partial record
// at the end is reported after all of them, and a failure on one thread stops the others.
class LoanFileTurnsTest : public LoanFileTest {
protected:
    void SetUp() override {
        LoanFileTest::SetUp();
        QByteArray bytes;
        for (RecordNumber i = 0; i < count; ++i)
            bytes += image(loan("p", QByteArray::number(i)));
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
                    // The block covers `first` up to but not including `first + run`: with first
                    // 100 and run 50, record 149 fails here and record 150 belongs to the next
                    // block.
                    if (failAt >= first && failAt < first + run)
                        throw EInOutError(EInOutError::Kind::AccessDenied);
                },
                [&](int thread, const char*, qsizetype run, RecordNumber first) {
                    // `placed` is filled without a lock, so the test relies on these calls coming
                    // one at a time, unlike those of the callback above.
                    for (qsizetype i = 0; i < run; ++i)
                        placed.emplace_back(thread, first + i);
                });
        });
    }
    const RecordNumber count = 2 * fewestRecordsOnAThread + 7;
    std::vector<std::pair<int, RecordNumber>> placed;
};

TEST_F(LoanFileTurnsTest, EveryRecordIsPutInItsPlaceOnceThenThePartialTail) {
    EXPECT_EQ(scanInTurns(), "Read beyond end of file");
    ASSERT_EQ(RecordNumber(placed.size()), count);
    // Gathers the thread numbers that came with the placed records; the set must be exactly 0 and
    // 1.
    std::set<int> threads;
    for (RecordNumber i = 0; i < count; ++i) {
        ASSERT_EQ(placed[size_t(i)].second, i);
        threads.insert(placed[size_t(i)].first);
    }
    EXPECT_EQ(threads, (std::set<int>{0, 1})) << "two threads of the fewest records at least";
}

TEST_F(LoanFileTurnsTest, AFailureStopsEveryThreadAfterTheBlocksBeforeIt) {
    // Lies past the first thread's minimum share, so there are earlier blocks to be placed before
    // the failing one.
    const RecordNumber failAt = fewestRecordsOnAThread + 5;
    // The failure thrown in the block is the one reported, not the partial tail that a complete
    // scan would have ended with.
    EXPECT_EQ(scanInTurns(failAt), EInOutError(EInOutError::Kind::AccessDenied).text());
    ASSERT_FALSE(placed.empty());
    // The block is dropped whole, so the last record placed comes before `failAt`. The loop below
    // shows that the placed records run from 0 without a gap.
    EXPECT_LT(placed.back().second, failAt);
    for (size_t i = 0; i < placed.size(); ++i)
        ASSERT_EQ(placed[i].second, RecordNumber(i));
}

// Where the system starts no thread (a limit on them, or no room for a thread's stack), each scan reads
// every record once in its place on the one thread there is, and says so, rather than stopping or waiting
// for a thread that never ran.
TEST_F(LoanFileTurnsTest, WithoutAThreadToStartTheOneThereIsReadsEveryRecord) {
    // Returns a bool instead of asserting, because it is called in the child process, which
    // signals a mismatch through its exit code.
    const auto inOrder = [this](const std::vector<RecordNumber>& seen) {
        if (RecordNumber(seen.size()) != count)
            return false;
        for (RecordNumber i = 0; i < count; ++i)
            if (seen[size_t(i)] != i)
                return false;
        return true;
    };
    // On Linux the limit on processes counts threads as well but does not bind root, so the child
    // must also give up its privileges for the limit to hold.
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
                    // With one thread there is only cell 0. A separate exit code tells this
                    // mismatch from a wrong order of records.
                    if (block.cell != 0)
                        _exit(6);
                },
                [&](std::vector<RecordNumber>& joined, std::vector<RecordNumber>&, const LoanBlock& block) {
                    block.forEach([&](const LoanRecordView&, RecordNumber number) { joined.push_back(number); });
                });
            // The fold returns its failure beside the records, so the records are checked first.
            // Throwing before this would hide a wrong list behind the expected text.
            if (!inOrder(read.found))
                _exit(5);
            read.throwFailure();
        },
        noThreads);
    EXPECT_EQ(foldOutcome, "Read beyond end of file") << "after every whole record, joined on the one thread";
}

TEST_F(LoanFileTest, ASmallFileIsReadOnOneThread) {
    for (const char* title : {"r0", "r1", "r2"})
        appendRecord(folder.data(), loan("p", title));
    std::vector<int> threads;
    // Serves as both callbacks, so the two zeros expected below are one call to work on the single
    // block and one to put it in its place, both on thread 0.
    const auto onThread = [&](int thread, const char*, qsizetype, RecordNumber) { threads.push_back(thread); };
    EXPECT_EQ(scanAllInTurns(folder.data(), OpenMode::Checked, 4, onThread, onThread), 1);
    EXPECT_EQ(threads, (std::vector<int>{0, 0}));
}

TEST_F(LoanFileTest, StepEndsTheScanEarly) {
    for (const char* title : {"r0", "r1", "r2"})
        appendRecord(folder.data(), loan("p", title));
    int visited = 0;
    readInFileOrder(folder.data(), OpenMode::Checked, [&](const LoanRecordView&, RecordNumber number) {
        ++visited;
        // Returning false ends the scan after the current record: r0 gives true, r1 gives false,
        // r2 is never visited. That makes two visits, and stopping early does not count as a
        // failure.
        return number < 1;
    }).throwFailure();
    EXPECT_EQ(visited, 2);
}

// A length byte larger than its field is cut to the field's width: 255 becomes 80 for the person
// and 200 becomes 20 for the kind. Trusting the stored length would run on into the next fields.
TEST_F(LoanFileTest, DamagedFieldsAreReadWithinTheirBounds) {
    QByteArray bytes = image(loan("p", "t"));
    bytes[0] = char(255);   // length above 80
    bytes[162] = char(255); // 255 is the title's capacity: still within the field
    bytes[418] = char(200);
    bytes[439] = 7;
    folder.write(loanFileName, bytes);
    int read = 0;
    readInFileOrder(folder.data(), OpenMode::Checked, [&read](const LoanRecordView& record, RecordNumber) {
        ++read;
        EXPECT_EQ(record.personName().size(), 80);
        EXPECT_EQ(record.title().size(), 255);
        EXPECT_EQ(record.kind().size(), 20);
        // The lent byte is 7, neither 0 nor 1, so the record counts as neither lent nor borrowed.
        EXPECT_FALSE(record.isLent(true));
        EXPECT_FALSE(record.isLent(false));
        return true;
    }).throwFailure();
    EXPECT_EQ(read, 1);
}

TEST_F(LoanFileTest, RewriteChangesOnlyTheReturnDateOfTheChosenRecord) {
    QByteArray before;
    for (const char* title : {"r0", "r1", "r2"})
        before += image(loan("p", title));
    before[456 + 1 + 1] = char(0x98); // a byte Windows-1251 leaves undefined survives the rewrite
    before[456 + 60] = 'z';           // so do the bytes after a text's end
    folder.write(loanFileName, before);

    const auto written = rewriteReturnDate(
        folder.data(), 1, [](const LoanRecordView& record, RecordNumber) { return record.title() == "r1"; }, 45400.25);
    ASSERT_EQ(written, std::optional<RecordNumber>(1));
    const QByteArray after = folder.read(loanFileName);
    ASSERT_EQ(after.size(), before.size());
    // Record 1 starts at byte 456 and its return date at 456 + 448 = 904. Everything before 904
    // and from 912 on must be unchanged, which leaves just the eight bytes of the date.
    EXPECT_EQ(after.left(456 + 448), before.left(456 + 448));
    EXPECT_EQ(after.mid(2 * 456), before.mid(2 * 456));
    double returned = 0;
    std::memcpy(&returned, after.constData() + 456 + 448, 8);
    EXPECT_EQ(returned, 45400.25);
}

TEST_F(LoanFileTest, RewriteFallsBackToTheFirstFittingRecord) {
    for (const char* title : {"a", "b", "a", "b"})
        appendRecord(folder.data(), loan("p", title));
    // Fits records 1 and 3, whatever their return dates, so the first rewrite does not change what
    // the second one finds.
    const auto isB = [](const LoanRecordView& record, RecordNumber) { return record.title() == "b"; };
    // Record 2 does not fit, and the search then starts from the beginning of the file: it gives
    // 1, not the nearer 3 that follows.
    EXPECT_EQ(rewriteReturnDate(folder.data(), 2, isB, 1.0), std::optional<RecordNumber>(1));
    // A number past the end is not an error; it leads to the same search.
    EXPECT_EQ(rewriteReturnDate(folder.data(), 99, isB, 1.0), std::optional<RecordNumber>(1));

    const QByteArray before = folder.read(loanFileName);
    const auto none = [](const LoanRecordView&, RecordNumber) { return false; };
    // When nothing fits, the result is empty rather than a failure, and the file is not touched.
    EXPECT_EQ(rewriteReturnDate(folder.data(), 0, none, 1.0), std::nullopt);
    EXPECT_EQ(folder.read(loanFileName), before);
}

TEST_F(LoanFileTest, RewriteOfAMissingFileIsFileNotFound) {
    EXPECT_EQ(failureText([&] {
                  rewriteReturnDate(
                      folder.data(), 0, [](auto&&...) { return true; }, 1.0);
              }),
              "File not found");
    EXPECT_FALSE(folder.exists(loanFileName));
}

// Only a save or a return asks to write: a file the user may only read is read whole.
TEST_F(LoanFileTest, ReadOnlyFileIsReadButRefusesAppendsAndReturns) {
    folder.write(loanFileName, image(loan("p", "t")));
    // Takes away the owner's right to write, while the right for others lets the unprivileged
    // child read. Root passes over permission bits, so the checks have to run in that child.
    QFile::setPermissions(folder.path() + "/datastr.kvt", QFileDevice::ReadOwner | QFileDevice::ReadOther);
    const ChildLimits unprivileged{.unprivileged = true};
    // Builds the check for one mode. The inner lambda copies `mode`, since the parameter is gone
    // once the outer call returns. A wrong count is thrown as an error, so that the outcome in the
    // parent is not the empty text that means success.
    const auto scanFindsTheRecord = [this](OpenMode mode) {
        return [this, mode] {
            if (scanTitles(folder.data(), mode).size() != 1)
                throw EInOutError(EInOutError::Kind::Other, 999);
        };
    };
    EXPECT_EQ(failureInChild(scanFindsTheRecord(OpenMode::Tolerant), unprivileged), "");
    EXPECT_EQ(failureInChild(scanFindsTheRecord(OpenMode::Checked), unprivileged), "");
    EXPECT_EQ(failureInChild([&] { appendRecord(folder.data(), loan("p", "u")); }, unprivileged), "File access denied");
    const auto markReturned = [&] {
        rewriteReturnDate(
            folder.data(), 0, [](auto&&...) { return true; }, 1.0);
    };
    EXPECT_EQ(failureInChild(markReturned, unprivileged), "File access denied");
    EXPECT_EQ(folder.read(loanFileName), image(loan("p", "t")));
}

TEST_F(LoanFileTest, ShortWriteIsDiskFullAndLeavesTheFileAsItWas) {
    const QByteArray before = image(loan("p", "t")) + image(loan("q", "u"));
    folder.write(loanFileName, before);
    const ChildLimits limits{.fileSizeLimit = 1000}; // room for 88 bytes of the next record
    EXPECT_EQ(failureInChild([&] { appendRecord(folder.data(), loan("p", "v")); }, limits), "Disk full");
    // The two records take 912 bytes, so 88 bytes of the third fit below the limit of 1000. They
    // must be gone again after the failure.
    EXPECT_EQ(folder.read(loanFileName), before);
}

TEST_F(LoanFileTest, ShortWriteIntoANewFileLeavesNoFile) {
    // Less than one record, so the first append fails partway, and the file it created must be
    // removed as well.
    const ChildLimits limits{.fileSizeLimit = 100};
    EXPECT_EQ(failureInChild([&] { appendRecord(folder.data(), loan("p", "v")); }, limits), "Disk full");
    EXPECT_FALSE(folder.exists(loanFileName));
}

// A return reported failed leaves the record as it was, so that pressing again marks this loan and not
// another one just like it; should putting the old date back fail as well, the failure says so.
TEST_F(LoanFileTest, AReturnThatFailsToReachTheDiskTakesItsDateBack) {
    const QByteArray before = image(loan("p", "t")) + image(loan("p", "t"));
    folder.write(loanFileName, before);
    const auto markFirstOpen = [&] {
        return rewriteReturnDate(
            folder.data(), 0, [](const LoanRecordView& record, RecordNumber) { return !record.isReturned(); },
            45400.25);
    };
    // Just the next flush fails, after the new date was written, so flushing the old date put back
    // succeeds.
    failNextSystemCall(SystemCall::Flush, EIO);
    EXPECT_EQ(failureText([&] { markFirstOpen(); }), "I/O error 5");
    EXPECT_EQ(folder.read(loanFileName), before);
    // The two loans are identical, so only the record number tells them apart. Had the failed
    // attempt left its date behind, record 0 would count as returned and this call would mark
    // record 1.
    EXPECT_EQ(markFirstOpen(), std::optional<RecordNumber>(0));

    // The successful call above stamped record 0, so the file is set back before the second case.
    folder.write(loanFileName, before);
    // Two failures in a row hit both the flush of the new date and the flush of the old one put
    // back, so the message carries both errors. EIO is 5 on Linux.
    failNextSystemCall(SystemCall::Flush, EIO, 2);
    EXPECT_EQ(failureText([&] { markFirstOpen(); }),
              QString("I/O error 5.\nДатата на връщане може да е останала във файла: I/O error 5"));
}

TEST_F(LoanFileTest, TooManyOpenFiles) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' type checks need descriptors of their own";
#endif
    appendRecord(folder.data(), loan("p", "t"));
    // With a limit of 0 the child can open no new descriptor, so both reading and appending fail
    // at the open. The record has to be written before that, in the parent.
    const ChildLimits limits{.openFilesLimit = 0};
    EXPECT_EQ(failureInChild([&] { scanTitles(folder.data(), OpenMode::Checked); }, limits), "Too many open files");
    EXPECT_EQ(failureInChild([&] { appendRecord(folder.data(), loan("p", "v")); }, limits), "Too many open files");
    EXPECT_EQ(folder.read(loanFileName), image(loan("p", "t")));
}

TEST_F(LoanFileTest, VanishedDataFolderIsInvalidFilename) {
    const DataFolder gone(folder.path() + "/gone");
    // Made and removed again, so the path is a valid one whose folder no longer exists.
    QDir().mkdir(gone.path());
    QDir().rmdir(gone.path());
    // Tolerant treats a missing folder like a missing file, as no records. The Checked scan, the
    // append and the rewrite tell the two apart: "Invalid filename" for the folder, "File not
    // found" for the file alone.
    EXPECT_TRUE(scanTitles(gone, OpenMode::Tolerant).empty());
    EXPECT_EQ(failureText([&] { appendRecord(gone, loan("p", "t")); }), "Invalid filename");
    EXPECT_EQ(failureText([&] { scanTitles(gone, OpenMode::Checked); }), "Invalid filename");
    EXPECT_EQ(failureText([&] {
                  rewriteReturnDate(
                      gone, 0, [](auto&&...) { return true; }, 1.0);
              }),
              "Invalid filename");
}

} // namespace
