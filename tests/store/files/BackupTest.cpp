#include "store/files/Backup.h"
#include "WorkFolder.h"
#include "store/files/Catalogue.h"
#include "store/files/DueDates.h"
#include "store/files/LoanFile.h"
#include "store/files/SystemFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray loans(3 * loanRecordSize, '\x07');
// Longer than the loans, so that a limit can let the loans through and stop the catalogue.
const QByteArray catalogue = QByteArray("\xcc\xe0\xf2\xf0\xe8\xf6\xe0\xf2\xe0|\xc4\xe8\xf1\xea\r\n").repeated(100);

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class BackupTest : public testing::Test {
protected:
    void writeBothFiles() {
        work.write(loanFileName, loans);
        work.write(catalogueFileName, catalogue);
    }
    WorkFolder work;
    QTemporaryDir target;
    const QString folder = target.filePath(QStringLiteral("made/dated"));
};

TEST_F(BackupTest, CopiesBothFilesByteForByteIntoFoldersItMakes) {
    writeBothFiles();
    EXPECT_EQ(backupTo(work.data(), folder), QStringList({folder + "/datastr.kvt", folder + "/items.txt"}));
    EXPECT_EQ(contents(folder + "/datastr.kvt"), loans);
    EXPECT_EQ(contents(folder + "/items.txt"), catalogue);
}

// Each copy keeps the permission bits of its file, whatever the umask would give a new file: a ledger the
// user keeps private is never copied readable by others.
TEST_F(BackupTest, CopiesKeepTheirFilesPermissions) {
    writeBothFiles();
    work.write(dueDatesFileName, QByteArray("Korvanta due dates 1\n"));
    const mode_t umaskBefore = ::umask(022);
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0644), mode_t(0400), mode_t(0660)}) {
        for (const char* name : {loanFileName, catalogueFileName, dueDatesFileName})
            ASSERT_EQ(::chmod(QFile::encodeName(work.data().filePath(name)).constData(), mode), 0);
        const Backup backup = backUpInto(work.data(), target.path());
        ASSERT_EQ(backup.copied.size(), 3) << mode;
        for (const QString& copy : backup.copied) {
            struct stat status {};
            ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, mode) << copy.toStdString();
        }
    }
    ::umask(umaskBefore);
}

TEST_F(BackupTest, MakesNothingWithoutDataFiles) {
    EXPECT_TRUE(backupTo(work.data(), folder).isEmpty());
    EXPECT_TRUE(QDir(target.path()).isEmpty());
}

// A copy that fails, at a write of either file or at a flush, leaves none of the folders it made.
TEST_F(BackupTest, AFailedCopyRemovesTheFoldersItMade) {
    writeBothFiles();
    for (const long limit : {long(loanRecordSize), long(loans.size())}) {
        EXPECT_EQ(failureInChild([&] { backupTo(work.data(), folder); }, {.fileSizeLimit = limit}),
                  QStringLiteral("Disk full"))
            << limit;
        EXPECT_TRUE(QDir(target.path()).isEmpty()) << limit;
    }
    failNextSystemCall(SystemCall::Flush, EIO);
    EXPECT_EQ(failureText([&] { backupTo(work.data(), folder); }), QStringLiteral("I/O error 5"));
    EXPECT_TRUE(QDir(target.path()).isEmpty());
}

// Copies of the program backing up into one folder at once, many a second: each backup has a dated folder
// of its own, with both files whole.
TEST_F(BackupTest, BackupsAtOnceNeverShareAFolder) {
    writeBothFiles();
    constexpr int copies = 4;
    constexpr int backupsEach = 8;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::vector<pid_t> children;
    for (int copy = 0; copy < copies; ++copy) {
        const pid_t child = fork();
        if (child == 0) {
            ::close(ends[0]);
            for (int backup = 0; backup < backupsEach; ++backup) {
                try {
                    const QByteArray line = QFile::encodeName(backUpInto(work.data(), target.path()).folder) + "\n";
                    if (::write(ends[1], line.constData(), size_t(line.size())) != line.size())
                        _exit(2);
                } catch (...) {
                    _exit(1);
                }
            }
            _exit(0);
        }
        children.push_back(child);
    }
    ::close(ends[1]);
    QByteArray lines;
    char buffer[4096];
    for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        lines.append(buffer, count);
    ::close(ends[0]);
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const QList<QByteArray> folders = lines.trimmed().split('\n');
    EXPECT_EQ(folders.size(), copies * backupsEach);
    EXPECT_EQ(std::set<QByteArray>(folders.begin(), folders.end()).size(), size_t(copies * backupsEach));
    for (const QByteArray& made : folders) {
        EXPECT_EQ(contents(QFile::decodeName(made) + "/datastr.kvt"), loans) << made.constData();
        EXPECT_EQ(contents(QFile::decodeName(made) + "/items.txt"), catalogue) << made.constData();
    }
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), copies * backupsEach);
}

// Backups one after another, many in one second, are named so that their names sort in the order made, as a
// listing or a file dialog shows them.
TEST_F(BackupTest, NamesSortInTheOrderMade) {
    writeBothFiles();
    QStringList made;
    for (int backup = 0; backup < 25; ++backup)
        made << backUpInto(work.data(), target.path()).folder;
    QStringList sorted = made;
    sorted.sort();
    EXPECT_EQ(sorted, made);
}

// A folder that cannot be made, or a copy whose status call fails when it is opened, is reported as what
// went wrong: an I/O error is no "File access denied". Whatever call fails, nothing is left behind.
TEST_F(BackupTest, AnIOErrorIsReportedAsWhatItIs) {
    writeBothFiles();
    failNextSystemCall(SystemCall::MakeFolder, EIO);
    EXPECT_EQ(failureText([&] { backUpInto(work.data(), target.filePath("new")); }), QStringLiteral("I/O error 5"));
    EXPECT_TRUE(QDir(target.path()).isEmpty());
    bool succeeded = false;
    for (int after = 0; after < 30 && !succeeded; ++after) {
        failNextSystemCall(SystemCall::Status, EIO, 1, after);
        const QString failure = failureText([&] { backUpInto(work.data(), target.filePath("new")); });
        failNextSystemCall(SystemCall::Status, 0, 0);
        succeeded = failure.isEmpty();
        EXPECT_TRUE(succeeded || failure == QStringLiteral("I/O error 5")) << after << failure.toStdString();
        EXPECT_TRUE(succeeded || QDir(target.path()).isEmpty()) << after;
    }
    EXPECT_TRUE(succeeded);
}

} // namespace
