// Writes of many loans that a kill, a failed flush or a failed status call interrupts: the journal that puts
// the files back, and what each write says it did.
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/exchange/Export.h"
#include "store/exchange/Import.h"
#include "store/exchange/OutputFile.h"
#include "store/files/Backup.h"
#include "store/files/Catalogue.h"
#include "store/files/IoError.h"
#include "store/files/Journal.h"
#include "store/files/LoanFile.h"
#include "store/files/LoanWrites.h"
#include "store/files/SystemFile.h"
#include "store/ledger/Findings.h"
#include "store/scan/Scan.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray newLoans =
    loanImage("Нов", "1", "Първа нова", "Диск", 1) + loanImage("Нов", "2", "Втора нова", "Книга", 0);
const QByteArray newTitles = cp1251("Първа нова|Диск\r\nВтора нова|Книга\r\n");

std::vector<CatalogueEntry> entriesOf(const QByteArray& records) {
    std::vector<CatalogueEntry> entries;
    for (qsizetype at = 0; at < records.size(); at += loanRecordSize) {
        const LoanRecordView loan(records.constData() + at);
        entries.push_back({loan.title(), loan.kind()});
    }
    return entries;
}

// How far a journalled write got before its process died.
enum class DiedAt { JournalWritten, LoansWritten, LoansFlushed, CatalogueWritten };

// Runs a journalled write of `newLoans` in a child that ends at once at `stage`, as a kill would end it.
void writeThatDiesAt(const DataFolder& folder, DiedAt stage) {
    const pid_t child = fork();
    if (child == 0) {
        try {
            JournalledWrite write(folder, newLoans.size() / loanRecordSize, newLoans);
            if (stage >= DiedAt::LoansWritten)
                write.appendLoans(newLoans);
            if (stage >= DiedAt::LoansFlushed)
                write.flushLoans();
            const auto entries = entriesOf(newLoans);
            if (stage >= DiedAt::CatalogueWritten)
                addCatalogueEntries(folder, entries, &write);
            _exit(0);
        } catch (...) {
            _exit(1);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

struct NextStep {
    const char* name;
    std::function<void(const DataFolder&)> run;
    QByteArray loansAdded;     // what the step itself adds to the loan file
    QByteArray cataloguedText; // and to the catalogue
};

const QByteArray savedLoan = loanImage("Следващ", "", "Следваща", "Друго", 1);

const NextStep nextSteps[] = {
    {"Check", [](const DataFolder& folder) { check(folder); }, {}, {}},
    {"Save",
     [](const DataFolder& folder) {
         appendRecord(folder, TLoanRecord(LoanRecordView(savedLoan.constData())));
         addCatalogueEntry(folder, cp1251("Следваща"), cp1251("Друго"));
     },
     savedLoan, cp1251("Следваща|Друго\r\n")},
    {"AnotherImport", [](const DataFolder& folder) { appendRecords(folder, newLoans); }, newLoans, {}},
};

struct Stage {
    const char* name;
    DiedAt stage;
};

const Stage stages[] = {{"JournalWritten", DiedAt::JournalWritten},
                        {"LoansWritten", DiedAt::LoansWritten},
                        {"LoansFlushed", DiedAt::LoansFlushed},
                        {"CatalogueWritten", DiedAt::CatalogueWritten}};

class DiedWriteTest : public testing::TestWithParam<std::tuple<Stage, NextStep, bool>> {};

// The next writer, or check, finds the journal and puts both files back byte for byte: a partial tail the
// append wrote over, a Ctrl-Z the catalogue's append cut, or no files at all when there were none.
TEST_P(DiedWriteTest, TheNextStepPutsTheFilesBackFirst) {
    const auto& [stage, next, hadFiles] = GetParam();
    WorkFolder folder;
    const QByteArray loans = loanImage("Стар", "", "Стара", "Диск", 1) + QByteArray(100, 'x');
    const QByteArray catalogue = cp1251("Стара|Диск\r\n") + '\x1a' + "after the end";
    if (hadFiles) {
        folder.write(loanFileName, loans);
        folder.write(catalogueFileName, catalogue);
    }
    writeThatDiesAt(folder.data(), stage.stage);
    ASSERT_TRUE(folder.exists(journalFileName));
    next.run(folder.data());
    EXPECT_FALSE(folder.exists(journalFileName));
    const QByteArray loansBefore = hadFiles ? loans : QByteArray();
    // The step's own append goes over the partial tail, as every append does.
    const QByteArray loansAfter =
        next.loansAdded.isEmpty()
            ? loansBefore
            : loansBefore.first(loansBefore.size() / loanRecordSize * loanRecordSize) + next.loansAdded;
    EXPECT_EQ(folder.exists(loanFileName), !loansAfter.isEmpty());
    EXPECT_EQ(folder.read(loanFileName), loansAfter);
    const QByteArray catalogueBefore = hadFiles ? catalogue : QByteArray();
    // The step's own line goes in place of the text after the Ctrl-Z, as every catalogue append does.
    const QByteArray catalogueAfter = next.cataloguedText.isEmpty()
                                          ? catalogueBefore
                                          : catalogueBefore.left(catalogueBefore.indexOf('\x1a')) + next.cataloguedText;
    EXPECT_EQ(folder.read(catalogueFileName), catalogueAfter);
    EXPECT_EQ(folder.exists(catalogueFileName), !catalogueAfter.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Stages, DiedWriteTest,
                         testing::Combine(testing::ValuesIn(stages), testing::ValuesIn(nextSteps), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "Then" + std::get<1>(info.param).name +
                                    (std::get<2>(info.param) ? "" : "WithNoFiles");
                         });

// A journal cut at any byte was torn while it was written, before the write began: it is removed, and
// nothing else is touched. One cut in its catalogue part puts back the loans alone.
TEST(JournalTest, ATornJournalPutsBackOnlyWhatItHoldsWhole) {
    WorkFolder folder;
    const QByteArray loans = loanImage("Стар", "", "Стара", "Диск", 1);
    const QByteArray catalogue = cp1251("Стара|Диск\r\n");
    folder.write(loanFileName, loans);
    folder.write(catalogueFileName, catalogue);
    writeThatDiesAt(folder.data(), DiedAt::CatalogueWritten);
    const QByteArray journal = folder.read(journalFileName);
    const QByteArray written = folder.read(loanFileName);
    const QByteArray catalogued = folder.read(catalogueFileName);
    ASSERT_EQ(written, loans + newLoans);
    const qsizetype loansPart = journal.indexOf("KVTJC");
    ASSERT_GT(loansPart, 0);
    for (qsizetype cut = 0; cut < journal.size(); ++cut) {
        folder.write(loanFileName, written);
        folder.write(catalogueFileName, catalogued);
        folder.write(journalFileName, journal.first(cut));
        check(folder.data());
        EXPECT_FALSE(folder.exists(journalFileName)) << cut;
        EXPECT_EQ(folder.read(loanFileName), cut < loansPart ? written : loans) << cut;
        EXPECT_EQ(folder.read(catalogueFileName), catalogued) << cut;
    }
    // A byte changed anywhere in the loans' part makes it no journal of this program's.
    for (qsizetype at = 0; at < loansPart; at += 7) {
        QByteArray changed = journal;
        changed[at] = char(changed[at] ^ 0x20);
        folder.write(loanFileName, written);
        folder.write(journalFileName, changed);
        check(folder.data());
        EXPECT_EQ(folder.read(loanFileName), written) << at;
    }
}

// A title added alone, with no loan, puts back a write that died after it reached the catalogue; the loans
// of one that died before are left for the next writer of loans, or check.
TEST(JournalTest, ATitleAlonePutsBackAWriteThatReachedTheCatalogue) {
    for (const DiedAt stage : {DiedAt::LoansFlushed, DiedAt::CatalogueWritten}) {
        WorkFolder folder;
        const QByteArray loans = loanImage("Стар", "", "Стара", "Диск", 1);
        const QByteArray catalogue = cp1251("Стара|Диск\r\n");
        folder.write(loanFileName, loans);
        folder.write(catalogueFileName, catalogue);
        writeThatDiesAt(folder.data(), stage);
        addCatalogueEntry(folder.data(), "Alone", "Kind");
        EXPECT_EQ(folder.read(catalogueFileName), catalogue + "Alone|Kind\r\n");
        const bool reachedCatalogue = stage == DiedAt::CatalogueWritten;
        EXPECT_EQ(folder.read(loanFileName), reachedCatalogue ? loans : loans + newLoans);
        EXPECT_EQ(folder.exists(journalFileName), !reachedCatalogue);
        check(folder.data());
        EXPECT_EQ(folder.read(loanFileName), loans);
        EXPECT_EQ(folder.read(catalogueFileName), catalogue + "Alone|Kind\r\n");
    }
}

// A journal is put back only onto the file it was written for: one copied from another folder (a sync of a
// folder caught mid-import) leaves the loans here as they are, is left itself, and check says so.
TEST(JournalTest, AJournalOfAnotherFileIsNeverPutBack) {
    WorkFolder elsewhere;
    writeThatDiesAt(elsewhere.data(), DiedAt::LoansFlushed); // into an empty folder: "there was no loan file"
    WorkFolder here;
    const QByteArray loans = loanImage("Стар", "", "Стара", "Диск", 1).repeated(3);
    here.write(loanFileName, loans);
    here.write(journalFileName, elsewhere.read(journalFileName));
    const std::vector<Finding> findings = check(here.data());
    EXPECT_EQ(here.read(loanFileName), loans);
    EXPECT_TRUE(here.exists(journalFileName));
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings.front().file, QLatin1String(journalFileName));
    EXPECT_TRUE(findings.front().what.contains(QStringLiteral("не е приложен"))) << findings.front().what.toStdString();
    // and into a folder with no loan file, a journal of another leaves none made
    WorkFolder empty;
    empty.write(journalFileName, elsewhere.read(journalFileName));
    appendRecord(empty.data(), TLoanRecord(LoanRecordView(savedLoan.constData())));
    EXPECT_EQ(empty.read(loanFileName), savedLoan);
}

// The records a reader finds, each through the store's one way to read the loan file.
QByteArray recordsRead(const DataFolder& folder) {
    QByteArray read;
    readInFileOrder(folder, OpenMode::CheckedIfThere, [&read](const LoanRecordView& record, RecordNumber number) {
        EXPECT_EQ(read.size(), number * loanRecordSize);
        read.append(record.image(), loanRecordSize);
        return true;
    }).throwFailure();
    EXPECT_FALSE(recordAt(folder, read.size() / loanRecordSize).has_value());
    return read;
}

// Until a writer or check comes, readers read a file a write died in as its journal says it was: the write's
// loans are never shown, exported or printed as made.
TEST(JournalTest, ReadersReadTheFileAsItWasBeforeAWriteThatDied) {
    for (const bool hadFile : {true, false}) {
        for (const DiedAt stage : {DiedAt::LoansWritten, DiedAt::LoansFlushed, DiedAt::CatalogueWritten}) {
            WorkFolder folder;
            const QByteArray loans = hadFile ? loanImage("Стар", "", "Стара", "Диск", 1).repeated(2) : QByteArray();
            if (hadFile)
                folder.write(loanFileName, loans);
            writeThatDiesAt(folder.data(), stage);
            ASSERT_EQ(folder.read(loanFileName), loans + newLoans);
            EXPECT_EQ(recordsRead(folder.data()), loans) << hadFile << int(stage);
            EXPECT_EQ(recordsRead(folder.data()).size(), loans.size());
        }
    }
}

// A journal restored onto its own file after later writes (a restore of a folder's copy, a sync of another
// computer's state) is for a state the file has left: it is never applied, the later loans are read and kept,
// and check says it left the journal.
TEST(JournalTest, AJournalOfAnEarlierStateIsNeverApplied) {
    const QByteArray moreLoans = savedLoan.repeated(3);
    const std::pair<const char*, std::function<void(const DataFolder&)>> laterWrites[] = {
        {"OneSave",
         [](const DataFolder& folder) { appendRecord(folder, TLoanRecord(LoanRecordView(savedLoan.constData()))); }},
        {"AnImportPastItsEnd", [&moreLoans](const DataFolder& folder) { appendRecords(folder, moreLoans); }},
    };
    for (const auto& [name, write] : laterWrites) {
        WorkFolder folder;
        const QByteArray loans = loanImage("Стар", "", "Стара", "Диск", 1).repeated(2);
        folder.write(loanFileName, loans);
        writeThatDiesAt(folder.data(), DiedAt::LoansFlushed);
        const QByteArray journal = folder.read(journalFileName);
        check(folder.data());
        ASSERT_EQ(folder.read(loanFileName), loans);
        write(folder.data());
        const QByteArray later = folder.read(loanFileName);
        ASSERT_GT(later.size(), loans.size()) << name;
        folder.write(journalFileName, journal); // in place: the very file the journal names
        EXPECT_EQ(recordsRead(folder.data()), later) << name;
        const std::vector<Finding> findings = check(folder.data());
        EXPECT_EQ(folder.read(loanFileName), later) << name;
        EXPECT_TRUE(folder.exists(journalFileName)) << name;
        ASSERT_FALSE(findings.empty()) << name;
        EXPECT_EQ(findings.front().file, QLatin1String(journalFileName)) << name;
        // the next writer keeps the later loans too
        appendRecord(folder.data(), TLoanRecord(LoanRecordView(savedLoan.constData())));
        EXPECT_EQ(folder.read(loanFileName), later + savedLoan) << name;
    }
}

// A backup puts an unfinished import back first: a copy of the half import, without its journal, would keep
// it for good once restored.
TEST(JournalTest, ABackupCopiesTheFilesPutBack) {
    WorkFolder folder;
    const QByteArray loans = loanImage("Стар", "", "Стара", "Диск", 1);
    folder.write(loanFileName, loans);
    writeThatDiesAt(folder.data(), DiedAt::LoansFlushed);
    WorkFolder target;
    const Backup backup = backUpInto(folder.data(), target.path());
    QFile copy(backup.folder + "/" + loanFileName);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), loans);
    EXPECT_FALSE(folder.exists(journalFileName));
}

// A journal that is no file the program can read (a folder here) stops the writes, and the message names it.
TEST(JournalTest, AJournalThatCannotBeReadIsNamed) {
    WorkFolder folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(QString::fromLatin1(journalFileName)));
    const QString failure = failureText([&] { appendRecords(folder.data(), newLoans); });
    EXPECT_TRUE(failure.contains(folder.data().filePath(journalFileName))) << failure.toStdString();
    EXPECT_FALSE(folder.exists(loanFileName));
}

// check on a copy the user may only read, with a journal in it, reports the unfinished import and checks
// the rest.
TEST(JournalTest, CheckOfACopyThatCannotBeWrittenReportsTheUnfinishedImport) {
    WorkFolder folder;
    folder.write(loanFileName, loanImage("Стар", "", "Стара", "Диск", 1));
    writeThatDiesAt(folder.data(), DiedAt::LoansFlushed);
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                         QFileDevice::ExeOther));
    ChildLimits limits;
    limits.unprivileged = true;
    const QString said = failureInChild(
        [&] {
            const std::vector<Finding> findings = check(folder.data());
            if (findings.empty() || findings.front().file != QLatin1String(journalFileName))
                throw EInOutError(EInOutError::Kind::Other, 1);
            throw EInOutError(EInOutError::Kind::Other, 0).followedBy(findings.front().what);
        },
        limits);
    EXPECT_TRUE(said.contains(QStringLiteral("незавършен внос"))) << said.toStdString();
    EXPECT_TRUE(folder.exists(journalFileName));
}

// Other copies' appends are kept: a write that finished removed its journal, and a later kill puts back only
// its own records.
TEST(JournalTest, AppendsAfterAFinishedWriteStay) {
    WorkFolder folder;
    appendRecords(folder.data(), newLoans);
    EXPECT_FALSE(folder.exists(journalFileName));
    appendRecord(folder.data(), TLoanRecord(LoanRecordView(savedLoan.constData())));
    writeThatDiesAt(folder.data(), DiedAt::LoansFlushed);
    check(folder.data());
    EXPECT_EQ(folder.read(loanFileName), newLoans + savedLoan);
}

void clearFaults() {
    for (const SystemCall call : {SystemCall::Close, SystemCall::Flush, SystemCall::Status, SystemCall::FlushFolder})
        failNextSystemCall(call, 0, 0);
}

// A write whose flush fails and whose cut back fails too says what the loan file may now hold, and leaves the
// journal by which the next writer puts it back.
TEST(JournalTest, ACutBackThatFailsSaysWhatTheFileHoldsAndTheNextStepPutsItBack) {
    WorkFolder folder;
    const QByteArray loans = loanImage("Стар", "", "Стара", "Диск", 1);
    folder.write(loanFileName, loans);
    QString message;
    {
        JournalledWrite write(folder.data(), newLoans.size() / loanRecordSize, newLoans);
        // The loans' flush, the cut back's, and the one more try the write makes when it is given up.
        failNextSystemCall(SystemCall::Flush, EIO, 3);
        try {
            write.appendLoans(newLoans);
            write.flushLoans();
        } catch (const EInOutError& failure) {
            message = write.failed(failure).text();
        }
    }
    clearFaults();
    EXPECT_TRUE(message.contains(QStringLiteral("до 2 от новите заеми"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String(journalFileName))) << message.toStdString();
    EXPECT_TRUE(folder.exists(journalFileName));
    check(folder.data());
    EXPECT_EQ(folder.read(loanFileName), loans);
    EXPECT_FALSE(folder.exists(journalFileName));
}

ImportPlan planOf(QByteArray text) {
    QBuffer input(&text);
    input.open(QIODevice::ReadOnly);
    return readImport(input);
}

const QByteArray sheet = "person;phone;title;kind;direction;loan_date\r\n"
                         "Иван;0888;Матрицата;Диск;дадено;07.03.2024\r\n"
                         "Мария;;Нова книга;Книга;взето;08.03.2024\r\n";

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

// Undoing a return whose flush fails writes the date back: the loan still shows as returned.
TEST(ReopenTest, AFailedFlushLeavesTheReturnAsItWas) {
    WorkFolder folder;
    const QByteArray returned = loanImage("Иван", "", "Т", "Диск", 1, 45358.5, 45360.5);
    folder.write(loanFileName, returned);
    failNextSystemCall(SystemCall::Flush, EIO);
    EXPECT_FALSE(failureText([&] { reopenRecord(folder.data(), 0); }).isEmpty());
    clearFaults();
    EXPECT_EQ(folder.read(loanFileName), returned);
}

// A catalogue's lines on disk are added, whatever a status call after their flush answers.
TEST(CatalogueStatusTest, LinesOnDiskAreSaidAddedWhateverAStatusCallAnswers) {
    for (int after = 0; after < 20; ++after) {
        WorkFolder folder;
        const QByteArray catalogue = cp1251("Стара|Диск\r\n");
        folder.write(catalogueFileName, catalogue);
        failNextSystemCall(SystemCall::Status, EIO, 1, after);
        qsizetype added = -1;
        const QString failure = failureText([&] { added = addCatalogueEntries(folder.data(), entriesOf(newLoans)); });
        clearFaults();
        if (failure.isEmpty())
            EXPECT_EQ(folder.read(catalogueFileName), catalogue + newTitles) << after;
        else
            EXPECT_EQ(folder.read(catalogueFileName), catalogue) << after << failure.toStdString();
        EXPECT_TRUE(failure.isEmpty() ? added == 2 : added == -1) << after;
    }
}

// The export: the count it says is that of the records on disk, and a target it cannot fill is left as it was.
class ExportTest : public testing::Test {
protected:
    void SetUp() override {
        for (int loan = 0; loan < 2000; ++loan)
            loans += loanImage("Иван", "", "Дюн", "Книга", loan % 2, 45000.5 + loan, loan % 3 ? 0 : 45500.5);
        folder.write(loanFileName, loans);
    }
    // The export, a WriteFailure raised as the I/O error of its error number, a refused open as one of
    // ENXIO's or EIO's.
    qint64 exportTo(const QString& path, const ExportFilter& keep = {}) {
        OutputFile target;
        if (const auto refused = target.open(path, folder.data()))
            throw EInOutError::fromErrno(refused->contains(QStringLiteral("FIFO")) ? ENXIO : EIO);
        try {
            return exportLoans(folder.data(), target, false, keep);
        } catch (const WriteFailure& failure) {
            throw EInOutError::fromErrno(failure.error);
        }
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
