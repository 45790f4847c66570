#include "store/exchange/Import.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/exchange/InputBuffer.h"
#include "store/files/Catalogue.h"
#include "store/files/IoError.h"
#include "store/files/LoanFile.h"
#include "store/files/SystemFile.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include <unistd.h>

namespace {

const QByteArray sheet = "person;phone;title;kind;direction;loan_date\r\n"
                         "Иван;0888;Матрицата;Диск;дадено;07.03.2024\r\n"
                         "Мария;;Нова книга;Книга;взето;08.03.2024\r\n";

ImportPlan planOf(QByteArray text) {
    QBuffer input(&text);
    input.open(QIODevice::ReadOnly);
    return readImport(input);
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

class ImportFaultTest : public ImportWriteTest, public testing::WithParamInterface<Fault> {};

TEST_P(ImportFaultTest, LeavesBothFilesAsTheyWere) {
    const ImportPlan plan = planOf(sheet);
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
    for (const SystemCall call : {SystemCall::Flush, SystemCall::FlushFolder}) {
        failNextSystemCall(call, EIO);
        EXPECT_FALSE(failureText([&] { writeImport(folder.data(), plan); }).isEmpty());
        EXPECT_FALSE(folder.exists(loanFileName));
    }
}

// The loans are on disk before the catalogue is written: its failure says so.
TEST_F(ImportWriteTest, ACatalogueThatFailsSaysTheLoansAreWritten) {
    folder.remove(catalogueFileName);
    QDir(folder.path()).mkdir(QString::fromLatin1(catalogueFileName));
    const QString failure = failureText([&] { writeImport(folder.data(), planOf(sheet)); });
    EXPECT_TRUE(failure.contains(QStringLiteral("Заемите (2) са записани"))) << failure.toStdString();
    EXPECT_EQ(folder.read(loanFileName).size(), before.size() + 2 * loanRecordSize);
}

TEST(ImportReadTest, APlanWithAFaultWritesNothing) {
    WorkFolder folder;
    const ImportPlan plan = planOf(sheet + "Петър;;Т;Диск;назаем;09.03.2024\r\n");
    ASSERT_EQ(plan.problems.size(), 1u);
    EXPECT_EQ(plan.count(), 0);
    EXPECT_EQ(writeImport(folder.data(), plan).loans, 0);
    EXPECT_FALSE(folder.exists(loanFileName));
    EXPECT_FALSE(folder.exists(catalogueFileName));
}

// A file that another program changes right after the import has read its first bytes.
class ChangedWhileRead : public QFile {
public:
    ChangedWhileRead(const QString& name, std::function<void()> change) : QFile(name), m_change(std::move(change)) {}

protected:
    qint64 readData(char* data, qint64 most) override {
        const qint64 count = QFile::readData(data, most);
        if (count > 0 && m_change) {
            std::exchange(m_change, nullptr)();
        }
        return count;
    }

private:
    std::function<void()> m_change;
};

// A sheet of some megabytes: more than one read.
QByteArray longSheet() {
    QByteArray text = "person;phone;title;kind;direction;loan_date\r\n";
    for (int row = 0; row < 40000; ++row)
        text += "Иван;0888;Заглавие " + QByteArray::number(row) + ";Книга;дадено;07.03.2024\r\n";
    return text;
}

struct Change {
    const char* name;
    void (*make)(const QString& path, const QByteArray& sheet);
};

void PrintTo(const Change& change, std::ostream* out) {
    *out << change.name;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        FAIL() << "cannot write " << path.toStdString();
}

class ImportOfAChangingFileTest : public testing::TestWithParam<Change> {};

// Truncated at a row's end, rows appended, the same bytes rewritten or another file put under its name while
// it is read: nothing is taken from it, where half a file, a file with rows it did not have at the start, or
// the file the name no longer names would pass every check.
TEST_P(ImportOfAChangingFileTest, IsRefused) {
    WorkFolder folder;
    const QString path = folder.path() + QStringLiteral("/loans.csv");
    const QByteArray sheet = longSheet();
    writeFile(path, sheet);
    ChangedWhileRead input(path, [&] { GetParam().make(path, sheet); });
    ASSERT_TRUE(input.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    try {
        const ImportPlan plan = readImport(input);
        ADD_FAILURE() << "read " << plan.count() << " loans with " << plan.problemCount() << " faults";
    } catch (const EInOutError& failure) {
        EXPECT_TRUE(failure.reason().contains(QStringLiteral("нищо не е внесено"))) << failure.reason().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ImportOfAChangingFileTest,
    testing::Values(Change{"TruncatedAtARowsEnd",
                           [](const QString& path, const QByteArray& sheet) {
                               ASSERT_EQ(::truncate(QFile::encodeName(path).constData(),
                                                    sheet.indexOf("\r\n", sheet.size() / 2) + 2),
                                         0);
                           }},
                    Change{"RowsAppended",
                           [](const QString& path, const QByteArray&) {
                               QFile file(path);
                               ASSERT_TRUE(file.open(QIODevice::Append));
                               file.write("Мария;;Нова;Книга;взето;08.03.2024\r\n");
                           }},
                    Change{"RewrittenInPlace",
                           [](const QString& path, const QByteArray&) {
                               // past the system's clock tick, so that the change time moves
                               std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               QFile file(path);
                               ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                               file.seek(file.size() - 12);
                               file.write("08");
                           }},
                    Change{"ReplacedByRename",
                           [](const QString& path, const QByteArray& sheet) {
                               writeFile(path + QStringLiteral(".new"), sheet);
                               ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                                                  QFile::encodeName(path).constData()),
                                         0);
                           }}),
    [](const auto& info) { return std::string(info.param.name); });

// The same file left alone is read whole.
TEST(ImportOfAFileTest, AFileLeftAloneIsRead) {
    WorkFolder folder;
    const QString path = folder.path() + QStringLiteral("/loans.csv");
    writeFile(path, longSheet());
    QFile input(path);
    ASSERT_TRUE(input.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_EQ(readImport(input).count(), 40000);
}

struct CallFault {
    const char* name;
    SystemCall call;
};

class FaultAtEveryCallTest : public testing::TestWithParam<CallFault> {};

// A failure at any one status call or flush of an import: either it is said, with the loan file as it was
// (or, where the catalogue failed, with the loans written and the message saying so), or the import says
// what it wrote and both files hold it. Never a failure said of what was written.
TEST_P(FaultAtEveryCallTest, AnImportSaysWhatItWrote) {
    const ImportPlan plan = planOf(sheet);
    const QByteArray loans = loanImage("Стар", "", "Стара", "Диск", 1);
    const QByteArray catalogue = cp1251("Стара|Диск\r\n");
    bool succeeded = false;
    for (int after = 0; after < 40 && !succeeded; ++after) {
        WorkFolder folder;
        folder.write(loanFileName, loans);
        folder.write(catalogueFileName, catalogue);
        failNextSystemCall(GetParam().call, EIO, 1, after);
        const QString failure = failureText([&] { writeImport(folder.data(), plan); });
        clearFaults();
        const QByteArray loansNow = folder.read(loanFileName);
        const QByteArray catalogueNow = folder.read(catalogueFileName);
        if (failure.isEmpty()) {
            succeeded = true;
            EXPECT_EQ(loansNow.size(), loans.size() + 2 * loanRecordSize) << after;
            EXPECT_EQ(catalogueNow, catalogue + cp1251("Матрицата|Диск\r\nНова книга|Книга\r\n")) << after;
        } else if (failure.contains(QStringLiteral("са записани"))) {
            EXPECT_EQ(loansNow.size(), loans.size() + 2 * loanRecordSize) << after;
            EXPECT_EQ(catalogueNow, catalogue) << after << failure.toStdString();
        } else {
            EXPECT_EQ(loansNow, loans) << after << failure.toStdString();
            EXPECT_EQ(catalogueNow, catalogue) << after << failure.toStdString();
        }
        EXPECT_FALSE(folder.exists(journalFileName)) << after;
    }
    EXPECT_TRUE(succeeded);
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultAtEveryCallTest,
                         testing::Values(CallFault{"Status", SystemCall::Status}, CallFault{"Flush", SystemCall::Flush},
                                         CallFault{"FlushFolder", SystemCall::FlushFolder}),
                         [](const auto& info) { return std::string(info.param.name); });

// Memory that runs out while the titles are looked up, after the loans are written: the import is taken back
// whole, and its message says that nothing is written.
TEST(ImportMemoryTest, MemoryRunningOutAfterTheLoansWritesNothingAndSaysSo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator aborts where memory runs out";
#endif
    WorkFolder folder;
    const QByteArray loans = loanImage("Стар", "", "Стара", "Диск", 1);
    folder.write(loanFileName, loans);
    {
        // Ten million titles, each learned to look the new ones up: more room than the limit leaves.
        QByteArray lines;
        lines.reserve(qsizetype(130) << 20);
        for (int line = 0; line < 10000000; ++line)
            lines.append("t").append(QByteArray::number(line, 36)).append("|k\r\n");
        folder.write(catalogueFileName, lines);
    }
    const ImportPlan plan = planOf(sheet);
    ChildLimits limits;
    limits.extraAddressSpace = qint64(256) << 20;
    const QString failure = failureInChild([&] { writeImport(folder.data(), plan); }, limits);
    EXPECT_EQ(failure, QStringLiteral("Out of memory.\nНищо не е записано.")) << failure.toStdString();
    EXPECT_EQ(folder.read(loanFileName), loans);
    EXPECT_FALSE(folder.exists(journalFileName));
}

// A file is checked first with no loans held, then read again and written in pieces: the same bytes as a
// plan that held them all, whatever the form.
struct Form {
    const char* name;
    ImportFormat format;
    QByteArray text;
};

class ReadAgainTest : public testing::TestWithParam<Form> {};

QByteArray manyRows(int count) {
    QByteArray rows = "person;phone;title;kind;direction;loan_date\r\n";
    for (int row = 0; row < count; ++row)
        rows += "Човек " + QByteArray::number(row % 300) + ";;Заглавие " + QByteArray::number(row % 7000) + ";Книга;" +
                (row % 2 ? "дадено" : "взето") + ";07.03.2024\r\n";
    return rows;
}

TEST_P(ReadAgainTest, WritesWhatAPlanOfEveryLoanWrites) {
    WorkFolder held;
    WorkFolder readAgain;
    for (const WorkFolder* folder : {&held, &readAgain}) {
        folder->write(loanFileName, loanImage("Стар", "", "Стара", "Диск", 1) + QByteArray(50, 'x'));
        folder->write(catalogueFileName, cp1251("Стара|Диск\r\n"));
    }
    QByteArray text = GetParam().text;
    QBuffer input(&text);
    input.open(QIODevice::ReadOnly);
    const ImportWritten all = writeImport(held.data(), readImport(input));
    input.seek(0);
    const ImportPlan checked = checkImport(input);
    EXPECT_LE(checked.records.size(), 20 * loanRecordSize);
    const ImportWritten again = writeImport(readAgain.data(), checked, &input);
    EXPECT_EQ(again.loans, all.loans);
    EXPECT_EQ(again.newTitles, all.newTitles);
    EXPECT_EQ(readAgain.read(loanFileName), held.read(loanFileName));
    EXPECT_EQ(readAgain.read(catalogueFileName), held.read(catalogueFileName));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ReadAgainTest,
    testing::Values(Form{"Csv", ImportFormat::Csv, manyRows(30000)},
                    Form{"Json", ImportFormat::Json,
                         "[{\"person\":\"Иван\",\"title\":\"Дюн\",\"kind\":\"Книга\",\"direction\":\"lent\","
                         "\"loan_date\":\"2024-03-07\"},{\"person\":\"Мария\",\"title\":\"Дюн\",\"kind\":"
                         "\"Книга\",\"direction\":\"borrowed\",\"loan_date\":\"2024-03-08\"}]"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that no longer reads as it was checked, by the time it is written, is refused with nothing written.
TEST(ReadAgainTest, AFileChangedAfterItsCheckWritesNothing) {
    const QByteArray loans = loanImage("Стар", "", "Стара", "Диск", 1);
    for (const QByteArray& change :
         {QByteArray("Нов;;Друг;Книга;дадено;09.03.2024\r\n"), QByteArray("Нов;;Друг;Книга;нито;09.03.2024\r\n")}) {
        WorkFolder folder;
        folder.write(loanFileName, loans);
        QByteArray text = manyRows(100);
        QBuffer input(&text);
        input.open(QIODevice::ReadOnly);
        const ImportPlan plan = checkImport(input);
        ASSERT_EQ(plan.count(), 100);
        text += change;
        const QString failure = failureText([&] { writeImport(folder.data(), plan, &input); });
        EXPECT_TRUE(failure.contains(QStringLiteral("се промени след проверката"))) << failure.toStdString();
        EXPECT_FALSE(failure.contains(QStringLiteral("I/O error"))) << failure.toStdString(); // no disk failed
        EXPECT_EQ(folder.read(loanFileName), loans);
        EXPECT_FALSE(folder.exists(journalFileName));
    }
}

// A file on disk changed between its check and its write, even to the same rows (a byte rewritten in place,
// as an editor's autosave writes), is refused as changed, not as a failure of the disk.
TEST(ReadAgainTest, AFileOnDiskChangedAfterItsCheckIsSaidToHaveChanged) {
    const QByteArray loans = loanImage("Стар", "", "Стара", "Диск", 1);
    WorkFolder folder;
    folder.write(loanFileName, loans);
    const QString path = folder.path() + QStringLiteral("/sheet.csv");
    QFile sheet(path);
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly) && sheet.write(manyRows(100)) > 0);
    sheet.close();
    QFile input(path);
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    const ImportPlan plan = checkImport(input);
    ASSERT_EQ(plan.count(), 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // past the clock's tick: the change time moves
    ASSERT_TRUE(sheet.open(QIODevice::ReadWrite) && sheet.seek(sheet.size() - 3) && sheet.write("4") == 1);
    sheet.close();
    const QString failure = failureText([&] { writeImport(folder.data(), plan, &input); });
    EXPECT_TRUE(failure.contains(QStringLiteral("се промени след проверката"))) << failure.toStdString();
    EXPECT_FALSE(failure.contains(QStringLiteral("I/O error"))) << failure.toStdString();
    EXPECT_EQ(folder.read(loanFileName), loans);
    EXPECT_FALSE(folder.exists(journalFileName));
}

// Memory: a file of 300,000 loans (137 MB of records) checked and written within 64 MiB more than the
// process had, where a plan that held its loans ran out.
TEST(ImportMemoryTest, AFileIsImportedWithoutHoldingItsLoans) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator aborts where memory runs out";
#endif
    WorkFolder folder;
    WorkFolder source;
    source.write("sheet.csv", manyRows(300000));
    ChildLimits limits;
    limits.extraAddressSpace = qint64(64) << 20;
    const QString failure = failureInChild(
        [&] {
            QFile input(source.path() + "/sheet.csv");
            if (!input.open(QIODevice::ReadOnly))
                throw EInOutError(EInOutError::Kind::FileNotFound);
            const ImportPlan plan = checkImport(input);
            if (writeImport(folder.data(), plan, &input).loans != 300000)
                throw EInOutError(EInOutError::Kind::Other, 0);
        },
        limits);
    EXPECT_EQ(failure, QString());
    EXPECT_EQ(QFileInfo(folder.path() + "/" + loanFileName).size(), 300000 * loanRecordSize);
}

} // namespace
