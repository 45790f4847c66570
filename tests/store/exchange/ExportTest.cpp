#include "store/exchange/Export.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/exchange/OutputFile.h"
#include "store/files/IoError.h"
#include "store/files/LoanFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

namespace {

// The export: the count it says is that of the records on disk, and a target it cannot fill is left as it was.
class ExportTest : public testing::Test {
protected:
    void SetUp() override {
        for (int loan = 0; loan < 2000; ++loan)
            loans += loanImage("Иван", "", "Дюн", "Книга", loan % 2, 45000.5 + loan, loan % 3 ? 0 : 45500.5);
        folder.write(loanFileName, loans);
    }
    // The export, a refused open raised as the I/O error of ENXIO or EIO.
    qint64 exportTo(const QString& path, const ExportFilter& keep = {}) {
        OutputFile target;
        if (const auto refused = target.open(path, folder.data()))
            throw EInOutError::fromErrno(refused->contains(QStringLiteral("FIFO")) ? ENXIO : EIO);
        return exportLoans(folder.data(), target, false, keep);
    }
    QString exported(const QString& path, qint64* written = nullptr, const ExportFilter& keep = {}) {
        return failureText([&] {
            const qint64 count = exportTo(path, keep);
            if (written)
                *written = count;
        });
    }
    WorkFolder folder;
    WorkFolder elsewhere;
    QByteArray loans;
};

TEST_F(ExportTest, SaysTheCountOfTheRecordsItWrote) {
    qint64 written = -1;
    const QString path = elsewhere.path() + "/out.csv";
    EXPECT_EQ(exported(path, &written, [](const LoanRecordView& loan, RecordNumber) { return !loan.isReturned(); }),
              QString());
    EXPECT_EQ(written, 1333);
    EXPECT_EQ(elsewhere.read("out.csv").count("\r\n"), 1 + 1333);
}

// A full disk, a short write: the old export stays whole and nothing is left beside it.
TEST_F(ExportTest, AFullDiskLeavesTheOldFileAsItWas) {
    const QByteArray old = "the export before\n";
    elsewhere.write("out.csv", old);
    for (const long limit : {0L, 4096L, 100000L}) {
        ChildLimits limits;
        limits.fileSizeLimit = limit;
        const QString failure = failureInChild([&] { exportTo(elsewhere.path() + "/out.csv"); }, limits);
        EXPECT_EQ(failure, QStringLiteral("Disk full")) << limit;
        EXPECT_EQ(elsewhere.read("out.csv"), old) << limit;
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"}) << limit;
    }
}

// A device is written as it stands: a full one says so and stays the device it was, even for root, whom
// nothing stops from putting a file in its place.
TEST_F(ExportTest, AFullDeviceSaysSoAndStaysADevice) {
    const QByteArray full = QFile::encodeName(elsewhere.path() + "/full");
    if (::mknod(full.constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "no device can be made here: " << std::strerror(errno);
    EXPECT_EQ(exported(QFile::decodeName(full)), QStringLiteral("Disk full"));
    struct stat status {};
    ASSERT_EQ(::lstat(full.constData(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

// A pipe is written as it comes; one no program reads is refused at once rather than waited on for ever.
TEST_F(ExportTest, APipeIsWrittenAsItStandsAndOneWithoutAReaderRefused) {
    const QByteArray pipe = QFile::encodeName(elsewhere.path() + "/pipe");
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    EXPECT_EQ(exported(QFile::decodeName(pipe)), EInOutError::fromErrno(ENXIO).text());
    QByteArray read;
    std::thread reader([&] {
        QFile file(QFile::decodeName(pipe));
        if (file.open(QIODevice::ReadOnly))
            read = file.readAll();
    });
    QString failure;
    for (int tries = 0; tries < 500; ++tries) { // until the reader has opened its end
        failure = exported(QFile::decodeName(pipe));
        if (failure != EInOutError::fromErrno(ENXIO).text())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    EXPECT_EQ(failure, QString());
    EXPECT_EQ(read.count("\r\n"), 1 + 2000);
    struct stat status {};
    ASSERT_EQ(::lstat(pipe.constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// A link is written through as it stands: it stays a link, and its file gets the export.
TEST_F(ExportTest, ALinkStaysALink) {
    elsewhere.write("target.csv", "old\n");
    const QString link = elsewhere.path() + "/link.csv";
    ASSERT_TRUE(QFile::link(elsewhere.path() + "/target.csv", link));
    EXPECT_EQ(exported(link), QString());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(elsewhere.read("target.csv").count("\r\n"), 1 + 2000);
}

} // namespace
