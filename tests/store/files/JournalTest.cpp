// The journal of a write of many loans that a kill, a failed flush or a failed status call interrupts: how it
// puts the files back, and what the write says it did.
#include "store/files/Journal.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/files/Backup.h"
#include "store/files/Catalogue.h"
#include "store/files/IoError.h"
#include "store/files/LoanFile.h"
#include "store/files/LoanWrites.h"
#include "store/files/SystemFile.h"
#include "store/ledger/Findings.h"
#include "store/scan/Scan.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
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

} // namespace
