// The data files under what a hostile system or another program does to them: something that is no regular
// file under their names, a lock never freed, a system call that fails; each met where the system is called.
#include "store/files/SystemFile.h"
#include "WorkFolder.h"
#include "store/files/Catalogue.h"
#include "store/files/IoError.h"
#include "store/files/LoanFile.h"
#include "store/files/LoanWrites.h"
#include "store/scan/Scan.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts the records a scan hands over and throws if the scan reports a failure, so callers can
// test either the number or the failure's text. The callback returns true to keep the scan going.
int recordsScanned(const DataFolder& folder, OpenMode mode) {
    int count = 0;
    readInFileOrder(folder, mode, [&count](const LoanRecordView&, RecordNumber) {
        return ++count, true;
    }).throwFailure();
    return count;
}

// The smallest loan these tests need. Its return date is left unset, and the tests that look for
// an open loan rely on such a record not counting as returned.
TLoanRecord someLoan() {
    TLoanRecord record;
    record.setPersonName("p");
    record.setTitle("t");
    return record;
}

class NotARegularFileTest : public testing::TestWithParam<Impostor> {
protected:
    WorkFolder folder;
};

// Each of these once hung the program, spun it for ever or ran it out of memory.
TEST_P(NotARegularFileTest, IsRefusedAsAccessDeniedWithoutWaitingOrReading) {
    GetParam().make(folder.path() + "/" + loanFileName);
    GetParam().make(folder.path() + "/" + catalogueFileName);
    // The two modes differ here: a tolerant scan takes the impostor for an empty file, while a
    // checked one fails. The catalogue follows the same split, loading as empty but refusing a new
    // entry.
    EXPECT_EQ(recordsScanned(folder.data(), OpenMode::Tolerant), 0);
    EXPECT_EQ(failureText([&] { recordsScanned(folder.data(), OpenMode::Checked); }), "File access denied");
    EXPECT_EQ(failureText([&] { appendRecord(folder.data(), someLoan()); }), "File access denied");
    EXPECT_EQ(failureText([&] {
                  rewriteReturnDate(
                      folder.data(), 0, [](auto&&...) { return true; }, 1.0);
              }),
              "File access denied");
    EXPECT_EQ(loadCatalogue(folder.data()).size(), 0u);
    EXPECT_EQ(failureText([&] { addCatalogueEntry(folder.data(), "t", "k"); }), "File access denied");
}

// Opening a fifo normally waits until the other end is opened, the two devices never reach an end
// of file, and a folder can be opened for reading but not read as a file. The links matter because
// opening one leads to the device behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotARegularFileTest,
    testing::Values(Impostor{"Fifo", [](const QString& path) { ASSERT_EQ(mkfifo(qPrintable(path), 0666), 0); }},
                    Impostor{"Zeros", [](const QString& path) { QFile::link("/dev/zero", path); }},
                    Impostor{"RandomBytes", [](const QString& path) { QFile::link("/dev/urandom", path); }},
                    Impostor{"Folder", [](const QString& path) { QDir().mkdir(path); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Another copy of the program, stopped while it holds a file: its lock stays.
class HeldLock {
public:
    // A flock lock belongs to the open file and not to the process, so this separate open
    // conflicts with the code under test just as another program's would. A read-only descriptor
    // is enough even for LOCK_EX.
    HeldLock(const char* name, int operation) : m_descriptor(::open(name, O_RDONLY)) {
        if (m_descriptor < 0 || ::flock(m_descriptor, operation) != 0)
            throw std::runtime_error("cannot hold the lock");
    }
    // Closing the only descriptor of this open file lets the lock go.
    ~HeldLock() { ::close(m_descriptor); }

private:
    int m_descriptor;
};

class LockTest : public testing::Test {
protected:
    void SetUp() override {
        // The hook counts the waits, which shows that a save tried for a while before giving up.
        // It captures this test object, so TearDown must replace it before the object is
        // destroyed.
        setWhileWaitingForALock([this] { ++m_waits; });
    }
    void TearDown() override { setWhileWaitingForALock({}); }
    WorkFolder folder;
    int m_waits = 0;
};

TEST_F(LockTest, ASaveGivesUpOnALockThatIsNeverFreedAndWritesNothing) {
    appendRecord(folder.data(), someLoan());
    const QByteArray before = folder.read(loanFileName);
    // A shared lock keeps out a writer, which needs the file to itself, but lets other readers in;
    // that is why the tolerant scan below still finds its one record.
    const HeldLock stoppedReader(folder.data().loanFile(), LOCK_SH);
    EXPECT_EQ(failureText([&] { appendRecord(folder.data(), someLoan()); }), "File locked by another program");
    EXPECT_EQ(failureText([&] {
                  rewriteReturnDate(
                      folder.data(), 0, [](auto&&...) { return true; }, 1.0);
              }),
              "File locked by another program");
    EXPECT_EQ(recordsScanned(folder.data(), OpenMode::Tolerant), 1); // readers share
    EXPECT_EQ(folder.read(loanFileName), before);
    EXPECT_GT(m_waits, 0);
}

TEST_F(LockTest, ACatalogueEntryGivesUpOnALockThatIsNeverFreedAndWritesNothing) {
    folder.write(catalogueFileName, "a|b\r\n");
    // The file already exists with one entry, so the refused save has contents it could have
    // damaged.
    const HeldLock stoppedWriter(folder.data().catalogueFile(), LOCK_EX);
    EXPECT_EQ(failureText([&] { addCatalogueEntry(folder.data(), "c", "d"); }), "File locked by another program");
    EXPECT_EQ(folder.read(catalogueFileName), QByteArray("a|b\r\n"));
    EXPECT_GT(m_waits, 0);
}

// What the system answers after the data is on disk does not turn a save into a failure; an interrupted
// call is made again; a flush that fails is reported and leaves no torn record.
struct FaultCase {
    const char* name;
    SystemCall call;
    int error;
    // The text the save must fail with; empty when the save must succeed in spite of the fault.
    const char* failure;
};

// Lets googletest name the case in its messages instead of dumping the struct's bytes.
void PrintTo(const FaultCase& value, std::ostream* out) {
    *out << value.name;
}

class SystemFaultTest : public testing::TestWithParam<FaultCase> {
protected:
    WorkFolder folder;
};

TEST_P(SystemFaultTest, IsReportedOnlyWhenTheDataIsNotOnDisk) {
    appendRecord(folder.data(), someLoan());
    const QByteArray before = folder.read(loanFileName);
    TLoanRecord next = someLoan();
    next.setTitle("u");
    // A fault is used up by the call it hits, so it is set again before each of the three writes.
    failNextSystemCall(GetParam().call, GetParam().error);
    EXPECT_EQ(failureText([&] { appendRecord(folder.data(), next); }), GetParam().failure);
    // An empty failure text means the save succeeded, so the same flag decides whether each file
    // must hold the new data or its old bytes.
    const bool written = QString(GetParam().failure).isEmpty();
    EXPECT_EQ(folder.read(loanFileName), written ? before + QByteArray(next.data(), loanRecordSize) : before);

    const QByteArray beforeReturn = folder.read(loanFileName);
    failNextSystemCall(GetParam().call, GetParam().error);
    // Loans are open whether or not the append above succeeded, so record 0 fits and is the one
    // stamped.
    const auto anyOpen = [](const LoanRecordView& record, RecordNumber) { return !record.isReturned(); };
    EXPECT_EQ(failureText([&] { rewriteReturnDate(folder.data(), 0, anyOpen, 2.5); }), GetParam().failure);
    EXPECT_EQ(folder.read(loanFileName) != beforeReturn, written);

    folder.write(catalogueFileName, "a|b\r\n");
    failNextSystemCall(GetParam().call, GetParam().error);
    EXPECT_EQ(failureText([&] { addCatalogueEntry(folder.data(), "c", "d"); }), GetParam().failure);
    EXPECT_EQ(folder.read(catalogueFileName), written ? QByteArray("a|b\r\nc|d\r\n") : QByteArray("a|b\r\n"));
}

// By the time close fails, the flush has already put the data on disk, so there is nothing to
// report. EINTR only means a signal cut the call short, and repeating it is enough. EIO from the
// flush is a real loss; its number on Linux is 5, hence the text.
INSTANTIATE_TEST_SUITE_P(Cases, SystemFaultTest,
                         testing::Values(FaultCase{"CloseFailsAfterTheFlush", SystemCall::Close, EIO, ""},
                                         FaultCase{"FlushInterrupted", SystemCall::Flush, EINTR, ""},
                                         FaultCase{"StatusInterrupted", SystemCall::Status, EINTR, ""},
                                         FaultCase{"FlushFails", SystemCall::Flush, EIO, "I/O error 5"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A suite of its own, so that it shares the folder and the case type but runs with a separate list
// of faults.
class NewFileFaultTest : public SystemFaultTest {};

// The first save makes the files: each is on disk with its name in the folder before the save is done, and
// a save that fails takes away the file it made.
TEST_P(NewFileFaultTest, TakesAwayTheFileItMade) {
    failNextSystemCall(GetParam().call, GetParam().error);
    EXPECT_EQ(failureText([&] { appendRecord(folder.data(), someLoan()); }), GetParam().failure);
    EXPECT_FALSE(folder.exists(loanFileName));
    failNextSystemCall(GetParam().call, GetParam().error);
    EXPECT_EQ(failureText([&] { addCatalogueEntry(folder.data(), "c", "d"); }), GetParam().failure);
    EXPECT_FALSE(folder.exists(catalogueFileName));

    // With the faults used up, the same saves must succeed and hold exactly one record and one
    // line, which shows the failed attempts left nothing behind.
    appendRecord(folder.data(), someLoan());
    EXPECT_TRUE(addCatalogueEntry(folder.data(), "c", "d"));
    EXPECT_EQ(folder.read(loanFileName), QByteArray(someLoan().data(), loanRecordSize));
    EXPECT_EQ(folder.read(catalogueFileName), QByteArray("c|d\r\n"));
}

// Flushing a new file does not by itself secure its name in the folder, which needs a flush of the
// folder. If that second flush fails the file must go too, although its contents were already
// flushed.
INSTANTIATE_TEST_SUITE_P(Cases, NewFileFaultTest,
                         testing::Values(FaultCase{"FlushFails", SystemCall::Flush, EIO, "I/O error 5"},
                                         FaultCase{"FolderFlushFails", SystemCall::FlushFolder, EIO, "I/O error 5"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
