#include "store/files/DueDates.h"

#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/files/Backup.h"
#include "store/files/IoError.h"
#include "store/files/LoanFile.h"
#include "store/files/LoanWrites.h"
#include "store/files/SystemFile.h"
#include "store/ledger/Findings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Two loans whose fingerprints were worked out by hand from the bytes the format names (FNV-1a over each
// text led by its length, the direction byte, the loan date's eight bytes): another copy of the program
// must find the same.
const QByteArray ivan = loanImage("Иван Петров", "0888 123 456", "Под игото", "Книга", 1, 45358.5);
const QByteArray maria = loanImage("Мария", "", "Дюна", "Диск", 0, 45000.25);

const QByteArray header = "Korvanta due dates 1\n";

QDate day(const char* iso) {
    return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

QString refusal(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const DueDatesRefused& refused) {
        return refused.text();
    }
    return {};
}

class DueDatesTest : public testing::Test {
protected:
    void SetUp() override { work.write(loanFileName, ivan + maria); }
    LoanRecordView loan(RecordNumber number) {
        m_kept = *recordAt(work.data(), number);
        return m_kept.view();
    }
    QStringList filesInFolder() const { return QDir(work.path()).entryList(QDir::Files, QDir::Name); }
    WorkFolder work;

private:
    TLoanRecord m_kept;
};

TEST_F(DueDatesTest, WritesTheFileByteForByteAndReadsItBack) {
    changeDueDates(work.data(), [&](DueDates& dates) {
        dates.set(1, loan(1), day("2027-02-01"));
        dates.set(0, loan(0), day("2026-12-24"));
        dates.setDefaultDays(14);
    });
    const QByteArray expected = "Korvanta due dates 1\n"
                                "default 14\n"
                                "0 22dbfa72798be4fe 2026-12-24\n"
                                "1 1c075264cd53e031 2027-02-01\n";
    EXPECT_EQ(work.read(dueDatesFileName), expected);
    const DueDates read = readDueDates(work.data());
    EXPECT_EQ(read.fileText(), expected);
    EXPECT_EQ(read.defaultDays(), 14);
    EXPECT_EQ(read.ownDue(loan(0), 0), day("2026-12-24"));
    // No file of the temporary kind is left beside it; the lock stays, empty.
    EXPECT_EQ(filesInFolder(), QStringList({"datastr.kvt", "duedates.lock", "duedates.txt"}));
    EXPECT_EQ(work.read(dueDatesLockName), QByteArray());

    changeDueDates(work.data(), [](DueDates& dates) {
        EXPECT_TRUE(dates.clear(0));
        EXPECT_FALSE(dates.clear(5));
        dates.setDefaultDays(std::nullopt);
    });
    EXPECT_EQ(work.read(dueDatesFileName), "Korvanta due dates 1\n1 1c075264cd53e031 2027-02-01\n");
}

TEST_F(DueDatesTest, AFolderWithoutTheFileHasNone) {
    const DueDates dates = readDueDates(work.data());
    EXPECT_TRUE(dates.isEmpty());
    EXPECT_EQ(dates.dueOf(loan(0), 0), std::nullopt);
    EXPECT_FALSE(work.exists(dueDatesFileName));
}

// What never changes in a record makes its fingerprint, read as the program reads it; the return date and
// the bytes past a text's length are no part of it.
struct RecordChange {
    const char* name;
    std::function<void(TLoanRecord&, QByteArray&)> change;
    bool stillFits;
};
void PrintTo(const RecordChange& value, std::ostream* out) {
    *out << value.name;
}

class FingerprintTest : public testing::TestWithParam<RecordChange> {};

TEST_P(FingerprintTest, AnEntryFitsItsLoanAsLongAsWhatNeverChangesIsTheSame) {
    DueDates dates;
    TLoanRecord original(LoanRecordView(ivan.constData()));
    dates.set(7, original.view(), day("2027-01-10"));
    TLoanRecord changed = original;
    const QByteArray before(changed.data(), loanRecordSize);
    QByteArray image = before;
    GetParam().change(changed, image);
    if (image != before)
        changed = TLoanRecord(LoanRecordView(image.constData()));
    const LoanRecordView view = changed.view();
    EXPECT_EQ(dates.ownDue(view, 7).has_value(), GetParam().stillFits);
    EXPECT_EQ(dates.ownDue(view, 8), std::nullopt); // another record number never fits
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FingerprintTest,
    testing::Values(RecordChange{"Returned", [](TLoanRecord& r, QByteArray&) { r.setReturnDate(45400.5); }, true},
                    RecordChange{"BytesPastTheName", [](TLoanRecord&, QByteArray& i) { i[70] = 'x'; }, true},
                    // A length byte above the capacity reads as the capacity, and so fingerprints.
                    RecordChange{"LengthAboveCapacity",
                                 [](TLoanRecord&, QByteArray& i) { i[recordLayout::kind.offset] = char(200); }, false},
                    RecordChange{"Person", [](TLoanRecord& r, QByteArray&) { r.setPersonName("Иван Петров "); }, false},
                    RecordChange{"Phone", [](TLoanRecord& r, QByteArray&) { r.setPhone("0888 123 457"); }, false},
                    RecordChange{"Title", [](TLoanRecord& r, QByteArray&) { r.setTitle(cp1251("Под игото 2")); },
                                 false},
                    RecordChange{"Kind", [](TLoanRecord& r, QByteArray&) { r.setKind(cp1251("Диск")); }, false},
                    RecordChange{"Direction", [](TLoanRecord& r, QByteArray&) { r.setLent(false); }, false},
                    RecordChange{"LoanDate", [](TLoanRecord& r, QByteArray&) { r.setLoanDate(45358.50001); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DueDatesTest, TheDefaultPeriodCountsFromTheLoanDayAndAnOwnDayComesFirst) {
    DueDates dates;
    dates.setDefaultDays(10);
    // 45358.5 is 7 March 2024 at noon, 45000.25 is 15 March 2023 at 6:00.
    EXPECT_EQ(dates.dueOf(loan(0), 0), day("2024-03-17"));
    EXPECT_EQ(dates.dueOf(loan(1), 1), day("2023-03-25"));
    dates.set(0, loan(0), day("2024-04-01"));
    EXPECT_EQ(dates.dueOf(loan(0), 0), day("2024-04-01"));
    // An entry that does not fit gives way to the default, as if it were not there.
    dates.set(DueEntry{1, 1234, day("2030-01-01")});
    EXPECT_EQ(dates.dueOf(loan(1), 1), day("2023-03-25"));
    TLoanRecord undated(LoanRecordView(ivan.constData()));
    undated.setLoanDate(0);
    EXPECT_EQ(dates.dueOf(undated.view(), 5), std::nullopt);
}

struct OverdueCase {
    const char* name;
    const char* today;
    double returnDate;
    std::optional<qint64> days;
};
void PrintTo(const OverdueCase& value, std::ostream* out) {
    *out << value.name;
}
class OverdueTest : public testing::TestWithParam<OverdueCase> {};

TEST_P(OverdueTest, DaysPastTheDueDayOfALoanStillOut) {
    TLoanRecord record(LoanRecordView(ivan.constData()));
    record.setReturnDate(GetParam().returnDate);
    DueDates dates;
    dates.set(0, record.view(), day("2027-01-10"));
    EXPECT_EQ(daysOverdue(record.view(), 0, dates, day(GetParam().today)), GetParam().days);
}

INSTANTIATE_TEST_SUITE_P(Days, OverdueTest,
                         testing::Values(OverdueCase{"BeforeTheDay", "2027-01-09", 0, std::nullopt},
                                         OverdueCase{"OnTheDay", "2027-01-10", 0, std::nullopt},
                                         OverdueCase{"TheDayAfter", "2027-01-11", 0, 1},
                                         OverdueCase{"TwelveDays", "2027-01-22", 0, 12},
                                         OverdueCase{"Returned", "2027-01-22", 46000.5, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that is not as the program writes it is refused whole, saying where, and a change refuses to write
// over it.
struct DamagedFile {
    const char* name;
    QByteArray bytes;
    const char* says;
};
void PrintTo(const DamagedFile& value, std::ostream* out) {
    *out << value.name;
}
class DamagedDueDatesTest : public testing::TestWithParam<DamagedFile> {
protected:
    WorkFolder work;
};

TEST_P(DamagedDueDatesTest, IsRefusedWithItsLineAndNeverWrittenOver) {
    work.write(loanFileName, ivan);
    work.write(dueDatesFileName, GetParam().bytes);
    const QString text = refusal([&] { readDueDates(work.data()); });
    EXPECT_TRUE(text.startsWith(work.data().filePath(dueDatesFileName))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(GetParam().says))) << text.toStdString();
    EXPECT_EQ(refusal([&] { changeDueDates(work.data(), [](DueDates& dates) { dates.setDefaultDays(3); }); }), text);
    EXPECT_EQ(work.read(dueDatesFileName), GetParam().bytes);
    // `check` says so, once, for the file as a whole.
    const std::vector<Finding> findings = check(work.data());
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].file, QStringLiteral("duedates.txt"));
    EXPECT_EQ(findings[0].where, -1);
    EXPECT_TRUE(findings[0].what.contains(text));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedDueDatesTest,
    testing::Values(
        DamagedFile{"Empty", "", "файлът е празен"},
        DamagedFile{"Garbage", QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11), "първият ред не е"},
        DamagedFile{"NewerVersion", "Korvanta due dates 2\n", "първият ред не е"},
        DamagedFile{"TornLastLine", header + "0 22dbfa72798be4fe 2026-12", "ред 2: редът не завършва"},
        DamagedFile{"WindowsLineEnds", "Korvanta due dates 1\r\n", "първият ред не е"},
        DamagedFile{"NoSuchDay", header + "0 22dbfa72798be4fe 2027-02-30\n", "ред 2: очаква се"},
        DamagedFile{"ShortFingerprint", header + "0 22dbfa72798be4f 2027-02-01\n", "ред 2: очаква се"},
        DamagedFile{"CapitalHex", header + "0 22DBFA72798BE4FE 2027-02-01\n", "ред 2: очаква се"},
        DamagedFile{"SignedRecord", header + "-1 22dbfa72798be4fe 2027-02-01\n", "ред 2: очаква се"},
        DamagedFile{"HugeRecord", header + "99999999999999999999 22dbfa72798be4fe 2027-02-01\n", "ред 2: очаква се"},
        DamagedFile{"ExtraField", header + "0 22dbfa72798be4fe 2027-02-01 x\n", "ред 2: очаква се"},
        DamagedFile{"Repeated", header + "0 22dbfa72798be4fe 2027-02-01\n0 22dbfa72798be4fe 2027-02-02\n",
                    "ред 3: записите не са подредени"},
        DamagedFile{"OutOfOrder", header + "4 22dbfa72798be4fe 2027-02-01\n3 22dbfa72798be4fe 2027-02-02\n",
                    "ред 3: записите не са подредени"},
        DamagedFile{"DefaultTooLong", header + "default 36501\n", "ред 2: срокът по подразбиране"},
        DamagedFile{"DefaultAfterEntries", header + "0 22dbfa72798be4fe 2027-02-01\ndefault 3\n", "ред 3: очаква се"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file past the bound is refused before it is read: 100 MB, most of it a hole, costs no memory.
TEST_F(DueDatesTest, AHugeFileIsRefusedUnread) {
    work.write(dueDatesFileName, header);
    QFile file(work.data().filePath(dueDatesFileName));
    ASSERT_TRUE(file.resize(100 << 20));
    EXPECT_EQ(failureInChild(
                  [&] {
                      if (!refusal([&] { readDueDates(work.data()); }).contains(QStringLiteral("по-голям от 64 MiB")))
                          throw EInOutError(EInOutError::Kind::Other, 1);
                  },
                  {.extraAddressSpace = 32L << 20}),
              QString());
    // One byte less than the bound is read.
    ASSERT_TRUE(file.resize(mostDueDatesBytes));
    EXPECT_TRUE(refusal([&] { readDueDates(work.data()); }).contains(QStringLiteral("ред 2: редът е твърде дълъг")));
}

// Something that is no regular file under the file's name is neither read (a FIFO would block) nor replaced.
class DueDatesImpostorTest : public testing::TestWithParam<Impostor> {
protected:
    WorkFolder work;
};

TEST_P(DueDatesImpostorTest, IsRefusedAndLeftAsItIs) {
    const QString path = work.data().filePath(dueDatesFileName);
    GetParam().make(path);
    struct stat before {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
    const QString says = path + QStringLiteral(" не е обикновен файл");
    EXPECT_EQ(refusal([&] { readDueDates(work.data()); }), says);
    EXPECT_EQ(refusal([&] { changeDueDates(work.data(), [](DueDates& dates) { dates.setDefaultDays(1); }); }), says);
    // A backup copies nothing through it, and makes nothing.
    work.write(loanFileName, ivan);
    QTemporaryDir target;
    EXPECT_EQ(refusal([&] { backupTo(work.data(), target.filePath("copy")); }), says);
    EXPECT_FALSE(QFileInfo::exists(target.filePath("copy")));
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DueDatesImpostorTest,
    testing::Values(Impostor{"Fifo", [](const QString& p) { ::mkfifo(QFile::encodeName(p).constData(), 0666); }},
                    // A link to a file of the user's own, or of the system's that only root may read.
                    Impostor{"LinkToAFile", [](const QString& p) { QFile::link("/etc/shadow", p); }},
                    Impostor{"LinkToADevice", [](const QString& p) { QFile::link("/dev/full", p); }},
                    Impostor{"Folder", [](const QString& p) { QDir().mkpath(p); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A write keeps the permissions of the file it replaces: one the user kept to themselves stays so.
TEST_F(DueDatesTest, AWriteKeepsTheFilesPermissions) {
    work.write(dueDatesFileName, header);
    const QString path = work.data().filePath(dueDatesFileName);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    changeDueDates(work.data(), [&](DueDates& dates) { dates.set(0, loan(0), day("2027-01-01")); });
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
}

// A stale or hostile file of a million entries that fit nothing: check names the first thousand and counts
// the rest, in bounded memory.
TEST_F(DueDatesTest, CheckNamesTheFirstThousandEntriesThatFitNothingAndCountsTheRest) {
    QByteArray file = header;
    constexpr int entries = 1'000'000;
    for (int record = 0; record < entries; ++record)
        file += QByteArray::number(record + 10) + " 0123456789abcdef 2027-01-15\n";
    work.write(dueDatesFileName, file);
    EXPECT_EQ(failureInChild(
                  [&] {
                      const std::vector<Finding> findings = check(work.data());
                      if (findings.size() != 1001 || findings[0].where != 2 ||
                          findings.back().what != QStringLiteral("… и още 999000 такива срока, които не се прилагат"))
                          throw EInOutError(EInOutError::Kind::Other, int(findings.size()));
                  },
                  {.extraAddressSpace = 100L << 20}),
              QString());
}

// A write that fails anywhere (the data, the flush, the rename, a full disk) leaves the old file whole and
// nothing beside it.
struct WriteFault {
    const char* name;
    std::function<QString(const std::function<void()>&)> failing;
    const char* says;
};
void PrintTo(const WriteFault& value, std::ostream* out) {
    *out << value.name;
}
class DueDatesWriteFaultTest : public testing::TestWithParam<WriteFault> {
protected:
    WorkFolder work;
};

TEST_P(DueDatesWriteFaultTest, LeavesTheOldFileWhole) {
    work.write(loanFileName, ivan);
    const QByteArray old = "Korvanta due dates 1\ndefault 5\n";
    work.write(dueDatesFileName, old);
    work.write(dueDatesLockName, "");
    const QString said = GetParam().failing([&] {
        changeDueDates(work.data(), [](DueDates& dates) {
            TLoanRecord record(LoanRecordView(ivan.constData()));
            for (RecordNumber number = 0; number < 500; ++number)
                dates.set(number, record.view(), QDate(2027, 1, 1));
        });
    });
    // The words name the file and say what was not done.
    EXPECT_EQ(said, QStringLiteral("%1.\nСроковете в %2 не са записани.")
                        .arg(QString::fromUtf8(GetParam().says), work.data().filePath(dueDatesFileName)));
    EXPECT_EQ(work.read(dueDatesFileName), old);
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files, QDir::Name),
              QStringList({"datastr.kvt", "duedates.lock", "duedates.txt"}));
}

QString withFault(SystemCall call, int error, const std::function<void()>& operation) {
    failNextSystemCall(call, error);
    return failureText(operation);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DueDatesWriteFaultTest,
    testing::Values(
        WriteFault{"Flush", [](const auto& op) { return withFault(SystemCall::Flush, EIO, op); }, "I/O error 5"},
        WriteFault{"FlushNoSpace", [](const auto& op) { return withFault(SystemCall::Flush, ENOSPC, op); },
                   "Disk full"},
        WriteFault{"Rename", [](const auto& op) { return withFault(SystemCall::Rename, EIO, op); }, "I/O error 5"},
        WriteFault{"FullDisk", [](const auto& op) { return failureInChild(op, {.fileSizeLimit = 4096}); },
                   "Disk full"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file the user may only read is never replaced, though the folder would let a new one take its place.
TEST_F(DueDatesTest, AFileTheUserMayOnlyReadIsNeverReplaced) {
    const QByteArray old = header + "default 5\n";
    work.write(dueDatesFileName, old);
    work.write(dueDatesLockName, "");
    const QString path = work.data().filePath(dueDatesFileName);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(work.data().filePath(dueDatesLockName)).constData(), 0666), 0);
    EXPECT_TRUE(failureInChild([&] { changeDueDates(work.data(), [](DueDates& dates) { dates.setDefaultDays(1); }); },
                               {.unprivileged = true})
                    .startsWith(QStringLiteral("File access denied.")));
    EXPECT_EQ(work.read(dueDatesFileName), old);
}

// What a writer killed before its rename left beside the file is removed by the next writer, under the lock.
TEST_F(DueDatesTest, TheNextWriterRemovesWhatAKilledOneLeft) {
    work.write("duedates.txt.new-99999-0", QByteArray(4096, 'x'));
    changeDueDates(work.data(), [](DueDates& dates) { dates.setDefaultDays(2); });
    EXPECT_EQ(filesInFolder(), QStringList({"datastr.kvt", "duedates.lock", "duedates.txt"}));
}

// A due day as a user writes it, as the import reads dates.
struct DayText {
    const char* text;
    const char* day; // ISO, or empty for none
};
class DayFromTextTest : public testing::TestWithParam<DayText> {};
TEST_P(DayFromTextTest, ReadsTheFormsAUserWrites) {
    const auto read = dayFromText(GetParam().text);
    EXPECT_EQ(read ? read->toString(Qt::ISODate).toStdString() : std::string(), GetParam().day) << GetParam().text;
}
INSTANTIATE_TEST_SUITE_P(Forms, DayFromTextTest,
                         testing::Values(DayText{"2027-01-15", "2027-01-15"}, DayText{"15.01.2027", "2027-01-15"},
                                         DayText{"1.1.2027", "2027-01-01"}, DayText{"2027-1-1", "2027-01-01"},
                                         DayText{"29.02.2028", "2028-02-29"}, DayText{"29.02.2027", ""},
                                         DayText{"1.1.27", ""}, DayText{"2027-001-01", ""}, DayText{"2027/01/01", ""},
                                         DayText{"15.01.2027x", ""}, DayText{"", ""}, DayText{"2027-01", ""},
                                         DayText{".1.2027", ""}));

// Copies of the program writing at once each keep their change: every one reads the file anew under the lock.
TEST_F(DueDatesTest, WritersAtOnceEachKeepTheirChange) {
    constexpr int writers = 6;
    constexpr int changesEach = 15;
    std::vector<pid_t> children;
    for (int writer = 0; writer < writers; ++writer) {
        const pid_t child = fork();
        if (child == 0) {
            int status = 0;
            try {
                TLoanRecord record(LoanRecordView(ivan.constData()));
                for (int change = 0; change < changesEach; ++change)
                    changeDueDates(work.data(), [&](DueDates& dates) {
                        dates.set(writer * 100 + change, record.view(), QDate(2027, 1, 1).addDays(change));
                    });
            } catch (...) {
                status = 1;
            }
            _exit(status);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = -1;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const DueDates dates = readDueDates(work.data());
    ASSERT_EQ(dates.entries().size(), size_t(writers * changesEach));
    for (int writer = 0; writer < writers; ++writer)
        for (int change = 0; change < changesEach; ++change) {
            const DueEntry* entry = dates.entryAt(writer * 100 + change);
            ASSERT_NE(entry, nullptr) << writer << " " << change;
            EXPECT_EQ(entry->due, QDate(2027, 1, 1).addDays(change));
        }
}

// After the loan file was replaced by another, no entry comes to rest on its loans: each is a finding.
TEST_F(DueDatesTest, AfterTheLoanFileWasReplacedEveryEntryIsAFindingAndNoneApplies) {
    changeDueDates(work.data(), [&](DueDates& dates) {
        dates.set(0, loan(0), day("2026-12-24"));
        dates.set(1, loan(1), day("2027-02-01"));
    });
    EXPECT_TRUE(check(work.data()).empty());
    work.write(loanFileName, maria + ivan); // the same loans in another order
    const DueDates dates = readDueDates(work.data());
    EXPECT_EQ(dates.dueOf(loan(0), 0), std::nullopt);
    EXPECT_EQ(dates.dueOf(loan(1), 1), std::nullopt);
    work.write(loanFileName, maria); // record 1 is gone
    const std::vector<Finding> findings = check(work.data());
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].file, QStringLiteral("duedates.txt"));
    EXPECT_EQ(placeText(findings[0]), QStringLiteral("ред 2"));
    EXPECT_EQ(findings[0].what, QStringLiteral("срокът е за запис 0, който вече е друг заем: не се прилага"));
    EXPECT_EQ(placeText(findings[1]), QStringLiteral("ред 3"));
    EXPECT_EQ(findings[1].what, QStringLiteral("срокът е за запис 1, какъвто няма: не се прилага"));
}

// A return stamps the record and an undo takes the stamp back: the due day stays with the loan through both.
TEST_F(DueDatesTest, ADueDaySurvivesAReturnAndItsUndo) {
    changeDueDates(work.data(), [&](DueDates& dates) { dates.set(0, loan(0), day("2026-12-24")); });
    const QByteArray file = work.read(dueDatesFileName);
    ASSERT_EQ(rewriteReturnDate(
                  work.data(), 0, [](const LoanRecordView&, RecordNumber) { return true; }, 46000.5),
              0);
    EXPECT_TRUE(loan(0).isReturned());
    EXPECT_EQ(readDueDates(work.data()).dueOf(loan(0), 0), day("2026-12-24"));
    EXPECT_EQ(daysOverdue(loan(0), 0, readDueDates(work.data()), day("2027-01-04")), std::nullopt);
    ASSERT_EQ(reopenRecord(work.data(), 0), Reopening::Reopened);
    EXPECT_EQ(daysOverdue(loan(0), 0, readDueDates(work.data()), day("2027-01-04")), 11);
    EXPECT_EQ(work.read(dueDatesFileName), file);
    EXPECT_TRUE(check(work.data()).empty());
}

TEST_F(DueDatesTest, ABackupCopiesTheDueDatesAndTheyApplyWhenPutBack) {
    changeDueDates(work.data(), [&](DueDates& dates) { dates.set(1, loan(1), day("2027-02-01")); });
    QTemporaryDir target;
    const QString folder = target.filePath("copy");
    EXPECT_EQ(backupTo(work.data(), folder), QStringList({folder + "/datastr.kvt", folder + "/duedates.txt"}));
    WorkFolder restored;
    QFile::copy(folder + "/datastr.kvt", restored.data().filePath(loanFileName));
    QFile::copy(folder + "/duedates.txt", restored.data().filePath(dueDatesFileName));
    EXPECT_EQ(restored.read(dueDatesFileName), work.read(dueDatesFileName));
    EXPECT_EQ(readDueDates(restored.data()).dueOf(loan(1), 1), day("2027-02-01"));
}

} // namespace
