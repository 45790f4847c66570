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

} // namespace
