/*
 * Turns a CSV text into a plan with readImport, hands the plan to writeImport and compares the
 * loan file and the catalogue with the bytes they should hold. The loans are written first and the
 * catalogue second, and the fault tests pin what a failure at each point leaves behind. Until the
 * loans are on disk a failure restores both files; after that the loans stay and the error says
 * so.
 */
#include "store/Import.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/Catalogue.h"
#include "store/IoError.h"
#include "store/LoanFile.h"
#include "store/SystemFile.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>

#include <cerrno>

namespace {

const QByteArray sheet = "person;phone;title;kind;direction;loan_date\r\n"
                         "Иван;0888;Матрицата;Диск;дадено;07.03.2024\r\n"
                         "Мария;;Нова книга;Книга;взето;08.03.2024\r\n";

// The buffer only points at the local text, and both end with this call, so the plan must own
// whatever it keeps.
ImportPlan planOf(QByteArray text) {
    QBuffer input(&text);
    input.open(QIODevice::ReadOnly);
    return readImport(input, ImportFormat::Csv);
}

class ImportWriteTest : public testing::Test {
protected:
    void SetUp() override {
        folder.write(loanFileName, before);
        folder.write(catalogueFileName, catalogue);
    }
    WorkFolder folder;
    const QByteArray before = loanImage("Стар", "", "Стара", "Диск", 1);
    const QByteArray catalogue = cp1251("Стара|Диск\r\n");
};

TEST_F(ImportWriteTest, WritesEveryLoanAndTheMissingTitles) {
    const ImportWritten written = writeImport(folder.data(), planOf(sheet));
    EXPECT_EQ(written.loans, 2);
    EXPECT_EQ(written.newTitles, 2);
    // The new records follow the old bytes in row order; дадено is stored as 1 and взето as 0, and
    // 07.03.2024 becomes day 45358.
    EXPECT_EQ(folder.read(loanFileName), before + loanImage("Иван", "0888", "Матрицата", "Диск", 1, 45358) +
                                             loanImage("Мария", "", "Нова книга", "Книга", 0, 45359));
    EXPECT_EQ(folder.read(catalogueFileName), catalogue + cp1251("Матрицата|Диск\r\nНова книга|Книга\r\n"));
}

// A write that fails at any step leaves both files as they were: the loan file cut back, the catalogue not
// reached.
struct Fault {
    const char* name;
    SystemCall call;
    int error;
};

// WithParamInterface is used because TestWithParam would bring in a second testing::Test base
// beside the fixture's.
class ImportFaultTest : public ImportWriteTest, public testing::WithParamInterface<Fault> {};

TEST_P(ImportFaultTest, LeavesBothFilesAsTheyWere) {
    const ImportPlan plan = planOf(sheet);
    // Armed after the plan is made, so that the fault meets writeImport and not the preparation.
    failNextSystemCall(GetParam().call, GetParam().error);
    EXPECT_FALSE(failureText([&] { writeImport(folder.data(), plan); }).isEmpty());
    EXPECT_EQ(folder.read(loanFileName), before);
    EXPECT_EQ(folder.read(catalogueFileName), catalogue);
}

INSTANTIATE_TEST_SUITE_P(Faults, ImportFaultTest,
                         testing::Values(Fault{"Flush", SystemCall::Flush, EIO},
                                         Fault{"FlushNoSpace", SystemCall::Flush, ENOSPC},
                                         Fault{"Status", SystemCall::Status, EIO}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportWriteTest, AShortWriteCutsTheFileBack) {
    const ImportPlan plan = planOf(sheet);
    ChildLimits limits;
    limits.fileSizeLimit = before.size() + 600; // the first of the two records fits
    EXPECT_EQ(failureInChild([&] { writeImport(folder.data(), plan); }, limits), QStringLiteral("Disk full"));
    EXPECT_EQ(folder.read(loanFileName), before);
    EXPECT_EQ(folder.read(catalogueFileName), catalogue);
}

TEST_F(ImportWriteTest, AFailedFirstWriteLeavesNoFile) {
    folder.remove(loanFileName);
    const ImportPlan plan = planOf(sheet);
    // With no loan file before, cutting back to the old size is not enough: the new file itself
    // must go, whether its own flush or the folder's fails. The second round starts from the
    // absence the first one checks.
    for (const SystemCall call : {SystemCall::Flush, SystemCall::FlushFolder}) {
        failNextSystemCall(call, EIO);
        EXPECT_FALSE(failureText([&] { writeImport(folder.data(), plan); }).isEmpty());
        EXPECT_FALSE(folder.exists(loanFileName));
    }
}

// The loans are on disk before the catalogue is written: its failure says so.
TEST_F(ImportWriteTest, ACatalogueThatFailsSaysTheLoansAreWritten) {
    folder.remove(catalogueFileName);
    // A folder under the catalogue's name cannot be opened for writing as a file, which makes only
    // the second step fail.
    QDir(folder.path()).mkdir(QString::fromLatin1(catalogueFileName));
    const QString failure = failureText([&] { writeImport(folder.data(), planOf(sheet)); });
    EXPECT_TRUE(failure.contains(QStringLiteral("Заемите (2) са записани"))) << failure.toStdString();
    EXPECT_EQ(folder.read(loanFileName).size(), before.size() + 2 * loanRecordSize);
}

TEST(ImportReadTest, APlanWithAFaultWritesNothing) {
    WorkFolder folder;
    const ImportPlan plan = planOf(sheet + "Петър;;Т;Диск;назаем;09.03.2024\r\n");
    ASSERT_EQ(plan.problems.size(), 1u);
    // One bad row, with the direction назаем, empties the whole plan, the two good rows included,
    // and writing an empty plan creates neither file.
    EXPECT_EQ(plan.count(), 0);
    EXPECT_EQ(writeImport(folder.data(), plan).loans, 0);
    EXPECT_FALSE(folder.exists(loanFileName));
    EXPECT_FALSE(folder.exists(catalogueFileName));
}

} // namespace
