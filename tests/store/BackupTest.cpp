#include "store/Backup.h"
#include "WorkFolder.h"
#include "store/Catalogue.h"
#include "store/LoanFile.h"
#include "store/SystemFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

namespace {

const QByteArray loans(3 * loanRecordSize, '\x07');
// Longer than the loans, so that a limit can let the loans through and stop the catalogue.
const QByteArray catalogue = QByteArray("\xcc\xe0\xf2\xf0\xe8\xf6\xe0\xf2\xe0|\xc4\xe8\xf1\xea\r\n").repeated(100);

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(BackupTest, CopiesBothFilesByteForByteIntoFoldersItMakes) {
    WorkFolder work;
    work.write(loanFileName, loans);
    work.write(catalogueFileName, catalogue);
    QTemporaryDir target;
    const QString folder = target.filePath(QStringLiteral("made/dated"));
    EXPECT_EQ(backupTo(folder), QStringList({folder + "/datastr.kvt", folder + "/items.txt"}));
    EXPECT_EQ(contents(folder + "/datastr.kvt"), loans);
    EXPECT_EQ(contents(folder + "/items.txt"), catalogue);
}

TEST(BackupTest, MakesNothingWithoutDataFiles) {
    WorkFolder work;
    QTemporaryDir target;
    EXPECT_TRUE(backupTo(target.filePath(QStringLiteral("made/dated"))).isEmpty());
    EXPECT_TRUE(QDir(target.path()).isEmpty());
}

// A copy that fails, at a write of either file or at a flush, leaves none of the folders it made.
TEST(BackupTest, AFailedCopyRemovesTheFoldersItMade) {
    WorkFolder work;
    work.write(loanFileName, loans);
    work.write(catalogueFileName, catalogue);
    QTemporaryDir target;
    const QString folder = target.filePath(QStringLiteral("made/dated"));
    for (const long limit : {long(loanRecordSize), long(loans.size())}) {
        ChildLimits limits;
        limits.fileSizeLimit = limit;
        EXPECT_EQ(failureInChild([&] { backupTo(folder); }, limits), QStringLiteral("Disk full")) << limit;
        EXPECT_TRUE(QDir(target.path()).isEmpty()) << limit;
    }
    failNextSystemCall(SystemCall::Flush, EIO);
    EXPECT_EQ(failureText([&] { backupTo(folder); }), QStringLiteral("I/O error 5"));
    EXPECT_TRUE(QDir(target.path()).isEmpty());
}

} // namespace
