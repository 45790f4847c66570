#include "store/exchange/Merge.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/files/DueDates.h"
#include "store/files/IoError.h"
#include "store/files/Journal.h"
#include "store/files/LoanWrites.h"
#include "store/files/SystemFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray withReturn(QByteArray record, double returnDate) {
    TLoanRecord loan{LoanRecordView(record.constData())};
    loan.setReturnDate(returnDate);
    return QByteArray(loan.data(), loanRecordSize);
}

// The base both copies started from.
const QByteArray base0 = loanImage("Иван", "0881", "Дюн", "Книга", 1, 45300.5);
const QByteArray base1 = loanImage("Мария", "0882", "Соларис", "Диск", 0, 45301.5);
const QByteArray base2 = loanImage("Петър", "", "20 лв", "Пари", 1, 45302.5);
const QByteArray base3 = loanImage("Зоя", "0884", "Одисей", "Книга", 1, 45303.5);
const QByteArray base4 = loanImage("Иван", "0881", "Дюн II", "Книга", 0, 45304.5, 45310.25);
const QByteArray base = base0 + base1 + base2 + base3 + base4;
// Recorded here alone, there alone, and on both.
const QByteArray onlyHere = loanImage("Ана", "", "Мечо Пух", "Книга", 1, 45400.5);
const QByteArray onlyThere = loanImage("Христо", "0885", "Матрицата", "Диск", 0, 45401.5);
const QByteArray onlyThereReturned = loanImage("Христо", "0885", "5 лв", "Пари", 1, 45402.5, 45403.75);
const QByteArray onBoth = loanImage("Веси", "", "Хобит", "Книга", 1, 45405.5);

// Here: record 0 returned here alone, record 3 returned on both on different days, a loan of its own and one
// recorded on both. There: record 1 returned there alone, record 3 on another day, two loans of its own and
// the one on both.
const QByteArray here =
    withReturn(base0, 45320.5) + base1 + base2 + withReturn(base3, 45321.5) + base4 + onlyHere + onBoth;
const QByteArray there = base0 + withReturn(base1, 45322.5) + base2 + withReturn(base3, 45323.5) + base4 + onlyThere +
                         onBoth + onlyThereReturned;

struct Copies {
    WorkFolder mine;
    WorkFolder theirs;
    Copies(const QByteArray& hereLoans, const QByteArray& thereLoans) {
        mine.write(loanFileName, hereLoans);
        theirs.write(loanFileName, thereLoans);
    }
    OtherCopy other() const { return otherCopyAt(theirs.path(), mine.data()); }
    MergeWritten merge() const { return writeMerge(mine.data(), planMerge(mine.data(), other())); }
};

std::vector<QByteArray> recordsOf(const QByteArray& file) {
    std::vector<QByteArray> records;
    for (qsizetype at = 0; at + loanRecordSize <= file.size(); at += loanRecordSize)
        records.push_back(file.mid(at, loanRecordSize));
    std::sort(records.begin(), records.end());
    return records;
}

TEST(MergeTest, TwoCopiesMergedBothWaysHoldTheSameLoans) {
    Copies copies(here, there);
    copies.mine.write(catalogueFileName, cp1251("Дюн|Книга\r\n"));
    copies.theirs.write(catalogueFileName, cp1251("дюн|книга\r\nМатрицата|Диск\r\n"));
    const MergePlan plan = planMerge(copies.mine.data(), copies.other());
    ASSERT_EQ(plan.differences.size(), 2u);
    EXPECT_EQ(plan.differences[0].here, 0); // returned here, open there
    EXPECT_EQ(plan.differences[0].thereReturnDate, 0);
    EXPECT_EQ(plan.differences[1].here, 3); // returned on both on different days
    EXPECT_EQ(plan.differences[1].thereReturnDate, 45323.5);
    const QString preview = QString::fromUtf8(mergePreview(plan, 100));
    EXPECT_TRUE(preview.contains(
        QStringLiteral("#0 09.01.2024 дадено на Иван: Дюн [Книга]: върнат тук на 29.01.2024, отворен там")))
        << qPrintable(preview);

    const MergeWritten written = writeMerge(copies.mine.data(), plan);
    EXPECT_EQ(written.loans, 2);
    EXPECT_EQ(written.returns, 1);
    EXPECT_EQ(written.titles, 1);
    // Every record byte for byte: the return taken there stamped, the other copy's loans after, in its order.
    const QByteArray mergedHere = withReturn(base0, 45320.5) + withReturn(base1, 45322.5) + base2 +
                                  withReturn(base3, 45321.5) + base4 + onlyHere + onBoth + onlyThere +
                                  onlyThereReturned;
    EXPECT_EQ(copies.mine.read(loanFileName), mergedHere);
    EXPECT_EQ(copies.mine.read(catalogueFileName), cp1251("Дюн|Книга\r\nМатрицата|Диск\r\n"));
    EXPECT_EQ(copies.theirs.read(loanFileName), there); // only read

    // Merging again adds nothing.
    const MergePlan again = planMerge(copies.mine.data(), copies.other());
    EXPECT_FALSE(again.writesAnything());
    EXPECT_EQ(again.differences.size(), 2u);
    EXPECT_EQ(copies.merge().loans, 0);
    EXPECT_EQ(copies.mine.read(loanFileName), mergedHere);

    // And the other way.
    const OtherCopy back = otherCopyAt(copies.mine.path(), copies.theirs.data());
    writeMerge(copies.theirs.data(), planMerge(copies.theirs.data(), back));
    // Returned here alone, record 0 takes this copy's return date there.
    const QByteArray mergedThere = withReturn(base0, 45320.5) + withReturn(base1, 45322.5) + base2 +
                                   withReturn(base3, 45323.5) + base4 + onlyThere + onBoth + onlyThereReturned +
                                   onlyHere;
    EXPECT_EQ(copies.theirs.read(loanFileName), mergedThere);
    EXPECT_EQ(copies.mine.read(loanFileName), mergedHere);
    // The same loans and returns but for the loan returned on both on different days.
    std::vector<QByteArray> mine = recordsOf(mergedHere);
    std::vector<QByteArray> theirs = recordsOf(mergedThere);
    std::vector<QByteArray> onlyMine;
    std::set_difference(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyMine));
    EXPECT_EQ(onlyMine, recordsOf(withReturn(base3, 45321.5)));
}

// The other copy's due dates: taken for the loans that have none here (at their places, away from them, and
// added), kept and listed where this copy has another day.
TEST(MergeTest, DueDatesTakenWhereThisCopyHasNone) {
    Copies copies(base + onBoth, base + onlyThere + onBoth);
    const auto give = [](const WorkFolder& folder, const std::vector<std::pair<RecordNumber, QDate>>& dues) {
        const QByteArray loans = folder.read(loanFileName);
        changeDueDates(folder.data(), [&](DueDates& dates) {
            for (const auto& [number, due] : dues)
                dates.set(number, LoanRecordView(loans.constData() + number * loanRecordSize), due);
        });
    };
    give(copies.mine, {{1, QDate(2027, 2, 1)}});
    give(copies.theirs,
         {{0, QDate(2027, 1, 15)}, {1, QDate(2027, 2, 3)}, {5, QDate(2027, 3, 1)}, {6, QDate(2027, 4, 1)}});
    const MergePlan plan = planMerge(copies.mine.data(), copies.other());
    ASSERT_EQ(plan.duesTaken.size(), 3u);
    EXPECT_EQ(plan.duesTaken[0].here, 0);
    EXPECT_EQ(plan.duesTaken[1].here, 5); // onBoth, at 5 here and 6 there
    EXPECT_EQ(plan.duesTaken[1].due, QDate(2027, 4, 1));
    EXPECT_EQ(plan.duesTaken[2].here, 6); // onlyThere, added
    ASSERT_EQ(plan.duesDiffering.size(), 1u);
    EXPECT_EQ(plan.duesDiffering[0].hereDue, QDate(2027, 2, 1));
    EXPECT_EQ(plan.duesDiffering[0].thereDue, QDate(2027, 2, 3));
    EXPECT_TRUE(
        QString::fromUtf8(mergePreview(plan, 100)).contains(QStringLiteral("срок тук 01.02.2027, там 03.02.2027")));
    EXPECT_EQ(writeMerge(copies.mine.data(), plan).dues, 3);
    const QByteArray merged = copies.mine.read(loanFileName);
    const DueDates dates = readDueDates(copies.mine.data());
    const auto dueOf = [&](RecordNumber number) {
        return dates.ownDue(LoanRecordView(merged.constData() + number * loanRecordSize), number);
    };
    EXPECT_EQ(dueOf(0), QDate(2027, 1, 15));
    EXPECT_EQ(dueOf(1), QDate(2027, 2, 1));
    EXPECT_EQ(dueOf(5), QDate(2027, 4, 1));
    EXPECT_EQ(dueOf(6), QDate(2027, 3, 1));
    EXPECT_EQ(dates.entries().size(), 4u);
    // Merging again takes nothing more.
    EXPECT_FALSE(planMerge(copies.mine.data(), copies.other()).writesAnything());
}

// A due date there for a loan away from its place is taken for its record here; one that fits no loan there
// (its record changed since) is passed over.
TEST(MergeTest, DueDatesOfLoansAwayFromTheirPlaces) {
    Copies copies(base, base2 + base1 + base0 + base3 + base4);
    const QByteArray fingerprint =
        QByteArray::number(loanFingerprint(LoanRecordView(base0.constData())), 16).rightJustified(16, '0');
    copies.theirs.write(dueDatesFileName,
                        "Korvanta due dates 1\n2 " + fingerprint + " 2027-05-05\n3 0123456789abcdef 2027-06-06\n");
    const MergePlan plan = planMerge(copies.mine.data(), copies.other());
    ASSERT_EQ(plan.duesTaken.size(), 1u);
    EXPECT_EQ(plan.duesTaken[0].here, 0); // base0, at 2 there
    writeMerge(copies.mine.data(), plan);
    const DueDates dates = readDueDates(copies.mine.data());
    EXPECT_EQ(dates.entries().size(), 1u);
    EXPECT_EQ(dates.ownDue(LoanRecordView(base0.constData()), 0), QDate(2027, 5, 5));
    EXPECT_EQ(copies.mine.read(loanFileName), base);
}

// Loans counted with repetition, texts compared by their length.
struct Counting {
    const char* name;
    QByteArray hereLoans;
    QByteArray thereLoans;
    QByteArray appended;
    QByteArray merged = {}; // when the merge also stamps a return: the whole file after it
};

class MergeCountingTest : public testing::TestWithParam<Counting> {};

TEST_P(MergeCountingTest, AppendsWhatThisCopyLacks) {
    Copies copies(GetParam().hereLoans, GetParam().thereLoans);
    copies.merge();
    EXPECT_EQ(copies.mine.read(loanFileName),
              GetParam().merged.isEmpty() ? GetParam().hereLoans + GetParam().appended : GetParam().merged);
    EXPECT_EQ(copies.theirs.read(loanFileName), GetParam().thereLoans);
}

QByteArray withBytesAfterTheName(QByteArray record) {
    record[1 + 8] = 'x'; // after "Иван" (4 bytes) and within its room
    record[1 + 79] = 'y';
    return record;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeCountingTest,
    testing::Values(
        Counting{"TwiceHereThreeTimesThere", base1 + base0 + base0, base0 + base0 + base2 + base0, base2 + base0},
        Counting{"ThreeTimesHereTwiceThere", base0 + base0 + base0, base0 + base0, {}},
        Counting{"BytesAfterATextAreNotRead", base0, withBytesAfterTheName(base0), {}},
        Counting{"OrderDoesNotMatter", base0 + base1 + base2, base2 + base1 + base0 + base3, base3},
        Counting{"DirectionByte", base0, QByteArray(base0).replace(439, 1, "\x02"),
                 QByteArray(base0).replace(439, 1, "\x02")},
        Counting{"NoneAtTheSamePlace", base0 + base1 + base0 + base1, base1 + base0 + base1 + base0 + base0, base0},
        // Away from their places, the loans with the same return are paired first.
        Counting{"ReturnedOnesPairedFirst", withReturn(base0, 45320.5) + base0,
                 base1 + base2 + base0 + withReturn(base0, 45320.5) + withReturn(base0, 45330.5),
                 base1 + base2 + withReturn(base0, 45330.5)},
        // At the same place a loan is the record both copies grew from: its return is taken there.
        Counting{"SamePlacePairedFirst", base0 + withReturn(base0, 45320.5),
                 withReturn(base0, 45320.5) + base0 + withReturn(base0, 45330.5), withReturn(base0, 45330.5),
                 withReturn(base0, 45320.5) + withReturn(base0, 45320.5) + withReturn(base0, 45330.5)},
        Counting{"NoFileHere", {}, base0 + base1, base0 + base1}, Counting{"AnEmptyOtherCopy", base0, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MergeTest, ACopyWithoutALoanFileGetsOneMade) {
    WorkFolder mine;
    WorkFolder theirs;
    theirs.write(loanFileName, base);
    writeMerge(mine.data(), planMerge(mine.data(), otherCopyAt(theirs.path(), mine.data())));
    EXPECT_EQ(mine.read(loanFileName), base);
}

// A sync program's conflict copy beside the data files: its loans are merged, the catalogue beside it is
// this copy's own.
TEST(MergeTest, AConflictCopyBesideTheDataFiles) {
    WorkFolder mine;
    mine.write(loanFileName, base);
    mine.write(catalogueFileName, cp1251("Дюн|Книга\r\n"));
    mine.write("datastr (conflict).kvt", base + onlyThere);
    const OtherCopy other = otherCopyAt(QDir(mine.path()).filePath("datastr (conflict).kvt"), mine.data());
    EXPECT_FALSE(other.hasOwnFiles);
    const MergeWritten written = writeMerge(mine.data(), planMerge(mine.data(), other));
    EXPECT_EQ(written.loans, 1);
    EXPECT_EQ(mine.read(loanFileName), base + onlyThere);
    EXPECT_EQ(mine.read(catalogueFileName), cp1251("Дюн|Книга\r\n"));
}

// A catalogue line without "|" reads as an empty title and the line as its kind: the other copy's entry read
// alike is no new title, so merging back and forth adds each title once.
TEST(MergeTest, CatalogueLinesWithoutABarAreTakenOnce) {
    WorkFolder a;
    WorkFolder b;
    a.write(loanFileName, base);
    b.write(loanFileName, base);
    a.write(catalogueFileName, cp1251("Книга А\r\nДиск Б\r\n"));
    b.write(catalogueFileName, cp1251("книга а\r\nГума\r\n"));
    const auto merged = [](const WorkFolder& into, const WorkFolder& from) {
        const MergePlan plan = planMerge(into.data(), otherCopyAt(from.path(), into.data()));
        return plan.writesAnything() ? writeMerge(into.data(), plan).titles : 0;
    };
    EXPECT_EQ(merged(a, b), 1);
    EXPECT_EQ(a.read(catalogueFileName), cp1251("Книга А\r\nДиск Б\r\n|Гума\r\n"));
    EXPECT_EQ(merged(b, a), 1);
    EXPECT_EQ(b.read(catalogueFileName), cp1251("книга а\r\nГума\r\n|Диск Б\r\n"));
    EXPECT_EQ(merged(a, b), 0);
    EXPECT_EQ(merged(b, a), 0);
}

// The data folder and its files, under any name, and what is no copy at all.
struct Refusal {
    const char* name;
    std::function<QString(const WorkFolder& mine, const QString& scratch)> make; // the path given
};

class MergeRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(MergeRefusalTest, RefusesAndWritesNothing) {
    WorkFolder mine;
    mine.write(loanFileName, base);
    mine.write(catalogueFileName, cp1251("Дюн|Книга\r\n"));
    QTemporaryDir scratch;
    const QString given = GetParam().make(mine, scratch.path());
    QString reason;
    try {
        writeMerge(mine.data(), planMerge(mine.data(), otherCopyAt(given, mine.data())));
    } catch (const MergeRefused& refused) {
        reason = refused.reason;
    }
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(mine.read(loanFileName), base);
    EXPECT_EQ(mine.read(catalogueFileName), cp1251("Дюн|Книга\r\n"));
}

QString linked(const QString& target, const QString& link) {
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0)
        qFatal("symlink failed");
    return link;
}

QString written(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, MergeRefusalTest,
    testing::Values(
        Refusal{"TheDataFolder", [](const WorkFolder& mine, const QString&) { return mine.path(); }},
        Refusal{"TheLoanFile",
                [](const WorkFolder& mine, const QString&) { return mine.data().filePath(loanFileName); }},
        Refusal{"ALinkToTheDataFolder",
                [](const WorkFolder& mine, const QString& scratch) { return linked(mine.path(), scratch + "/copy"); }},
        Refusal{"AFolderOfLinksToTheDataFiles",
                [](const WorkFolder& mine, const QString& scratch) {
                    linked(mine.data().filePath(loanFileName), scratch + "/" + loanFileName);
                    linked(mine.data().filePath(catalogueFileName), scratch + "/" + catalogueFileName);
                    return scratch;
                }},
        Refusal{"AHardLinkToTheLoanFile",
                [](const WorkFolder& mine, const QString& scratch) {
                    const QString link = scratch + "/other.kvt";
                    if (::link(QFile::encodeName(mine.data().filePath(loanFileName)).constData(),
                               QFile::encodeName(link).constData()) != 0)
                        qFatal("link failed");
                    return link;
                }},
        Refusal{"APartialRecord",
                [](const WorkFolder&, const QString& scratch) {
                    return written(scratch + "/datastr.kvt", base + onlyThere.left(100));
                }},
        Refusal{"AFifo",
                [](const WorkFolder&, const QString& scratch) {
                    const QString fifo = scratch + "/datastr.kvt";
                    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
                    return fifo;
                }},
        Refusal{"AFolderWithAFifo",
                [](const WorkFolder&, const QString& scratch) {
                    ::mkfifo(QFile::encodeName(scratch + "/datastr.kvt").constData(), 0600);
                    return scratch;
                }},
        // Its catalogue must be read, or the titles would be passed over in silence.
        Refusal{"ACatalogueThatIsAFifo",
                [](const WorkFolder&, const QString& scratch) {
                    written(scratch + "/datastr.kvt", base + onlyThere);
                    ::mkfifo(QFile::encodeName(scratch + "/items.txt").constData(), 0600);
                    return scratch;
                }},
        Refusal{"ACatalogueThatIsAFolder",
                [](const WorkFolder&, const QString& scratch) {
                    written(scratch + "/datastr.kvt", base + onlyThere);
                    QDir(scratch).mkdir("items.txt");
                    return scratch;
                }},
        Refusal{"ACatalogueThatIsALinkToNothing",
                [](const WorkFolder&, const QString& scratch) {
                    written(scratch + "/datastr.kvt", base + onlyThere);
                    linked(scratch + "/none", scratch + "/items.txt");
                    return scratch;
                }},
        Refusal{"ADevice",
                [](const WorkFolder&, const QString& scratch) { return linked("/dev/zero", scratch + "/x"); }},
        Refusal{"AFolderWithoutALoanFile", [](const WorkFolder&, const QString& scratch) { return scratch; }},
        Refusal{"NothingThere", [](const WorkFolder&, const QString& scratch) { return scratch + "/none"; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A write that fails at any step leaves this copy's loan file as it was: the loans cut back, the dates put back.
struct Fault {
    const char* name;
    SystemCall call;
    int error;
    int times;
};

class MergeFaultTest : public testing::TestWithParam<Fault> {};

TEST_P(MergeFaultTest, LeavesTheFileAsItWas) {
    Copies copies(here, there);
    const MergePlan plan = planMerge(copies.mine.data(), copies.other());
    ASSERT_EQ(plan.taken.size(), 1u);
    failNextSystemCall(GetParam().call, GetParam().error, GetParam().times);
    EXPECT_FALSE(failureText([&] { writeMerge(copies.mine.data(), plan); }).isEmpty());
    failNextSystemCall(GetParam().call, 0, 0);
    EXPECT_EQ(copies.mine.read(loanFileName), here);
    EXPECT_EQ(copies.theirs.read(loanFileName), there);
}

INSTANTIATE_TEST_SUITE_P(Faults, MergeFaultTest,
                         testing::Values(Fault{"FlushOfTheLoans", SystemCall::Flush, EIO, 1},
                                         Fault{"FlushNoSpace", SystemCall::Flush, ENOSPC, 1},
                                         // the loans' flush passes, the dates' fails
                                         Fault{"StatusOfTheLock", SystemCall::Status, EIO, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Return dates taken from the other copy alone, whose flush fails: the old dates are written back.
TEST(MergeTest, AFailedFlushOfTheDatesPutsThemBack) {
    Copies copies(base, withReturn(base0, 45320.5) + base1 + withReturn(base2, 45321.5) + base3 + base4);
    const MergePlan plan = planMerge(copies.mine.data(), copies.other());
    ASSERT_EQ(plan.taken.size(), 2u);
    ASSERT_TRUE(plan.added.isEmpty());
    failNextSystemCall(SystemCall::Flush, EIO, 1);
    EXPECT_FALSE(failureText([&] { writeMerge(copies.mine.data(), plan); }).isEmpty());
    EXPECT_EQ(copies.mine.read(loanFileName), base);
    EXPECT_FALSE(copies.mine.exists(journalFileName));
}

TEST(MergeTest, AShortWriteCutsTheFileBack) {
    Copies copies(here, there);
    for (const long room : {long(here.size()), long(here.size()) + 100, long(here.size()) + 600}) {
        const MergePlan plan = planMerge(copies.mine.data(), copies.other()); // the cut back changed the file
        ChildLimits limits;
        limits.fileSizeLimit = room;
        EXPECT_EQ(failureInChild([&] { writeMerge(copies.mine.data(), plan); }, limits), QStringLiteral("Disk full"));
        EXPECT_EQ(copies.mine.read(loanFileName), here);
    }
}

// Another copy of the program saves between the reading and the write: nothing is written, and a new
// reading finds that loan too.
TEST(MergeTest, AnotherWriterMeanwhileIsNeverWrittenOver) {
    Copies copies(here, there);
    const MergePlan plan = planMerge(copies.mine.data(), copies.other());
    const QByteArray saved = loanImage("Нов", "", "Нова книга", "Книга", 1, 45500.5);
    appendRecord(copies.mine.data(), TLoanRecord(LoanRecordView(saved.constData())));
    bool changed = false;
    try {
        writeMerge(copies.mine.data(), plan);
    } catch (const CopyChangedMeanwhile& meanwhile) {
        changed = meanwhile.here;
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(copies.mine.read(loanFileName), here + saved);
    EXPECT_EQ(copies.merge().loans, 2);
    const QByteArray stamped = here.left(loanRecordSize) + withReturn(base1, 45322.5) + here.mid(2 * loanRecordSize);
    EXPECT_EQ(copies.mine.read(loanFileName), stamped + saved + onlyThere + onlyThereReturned);
}

// The other copy changes while it is read (a byte written in place, loans appended, the file replaced as a
// sync program replaces it): nothing is planned from it.
struct Change {
    const char* name;
    std::function<void(const QString& loanFile)> make;
};

class MergeChangeTest : public testing::TestWithParam<Change> {};

TEST_P(MergeChangeTest, AnOtherCopyChangingWhileReadIsRefused) {
    QByteArray many;
    for (int at = 0; at < 5000; ++at)
        many += loanImage("Иван", "", "Дюн", "Книга", 1, 40000 + at);
    Copies copies(many, many + onlyThere);
    MergeWatch watch;
    std::atomic<bool> done{false};
    watch.afterEachRun = [&] { // after the first run read, while the rest is still to come
        if (!done.exchange(true))
            GetParam().make(copies.theirs.data().filePath(loanFileName));
    };
    bool changed = false;
    try {
        planMerge(copies.mine.data(), copies.other(), &watch);
    } catch (const CopyChangedMeanwhile& meanwhile) {
        changed = !meanwhile.here;
    }
    EXPECT_TRUE(done);
    EXPECT_TRUE(changed);
    EXPECT_EQ(copies.mine.read(loanFileName), many);
}

void writeAt(const QString& path, qint64 offset, const QByteArray& bytes, int flags = O_WRONLY) {
    const int file = ::open(QFile::encodeName(path).constData(), flags);
    if (file < 0 || ::pwrite(file, bytes.constData(), size_t(bytes.size()), offset) != bytes.size())
        qFatal("cannot change the other copy");
    ::close(file);
}

INSTANTIATE_TEST_SUITE_P(Changes, MergeChangeTest,
                         testing::Values(Change{"AByteInPlace", [](const QString& path) { writeAt(path, 1, "Z"); }},
                                         Change{"LoansAppended",
                                                [](const QString& path) {
                                                    writeAt(path, QFileInfo(path).size(), onBoth, O_WRONLY);
                                                }},
                                         Change{"Replaced",
                                                [](const QString& path) {
                                                    const QString fresh = path + ".new";
                                                    QFile::copy(path, fresh);
                                                    writeAt(fresh, 1, "Z");
                                                    if (::rename(QFile::encodeName(fresh).constData(),
                                                                 QFile::encodeName(path).constData()) != 0)
                                                        qFatal("cannot replace the other copy");
                                                }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MergeTest, ACancelledReadingWritesNothing) {
    Copies copies(here, there);
    MergeWatch watch;
    watch.cancelled = true;
    EXPECT_THROW(planMerge(copies.mine.data(), copies.other(), &watch), MergeCancelled);
    EXPECT_EQ(copies.mine.read(loanFileName), here);
}

// A merge killed at any moment of its write leaves this copy's loan file, once the next writer has put back
// what the kill left, as before or as after: never torn, never with some of the return dates alone.
TEST(MergeTest, AKillDuringTheWriteLeavesTheFileBeforeOrAfter) {
    QByteArray mine;
    QByteArray theirs;
    for (int at = 0; at < 4000; ++at) {
        const QByteArray loan = loanImage("Иван", "", "Дюн", "Книга", 1, 40000 + at);
        mine += loan;
        theirs += withReturn(loan, 45000 + at); // each returned there
    }
    for (int at = 0; at < 20000; ++at)
        theirs += loanImage("Мария", "", "Соларис", "Диск", 0, 30000 + at);
    std::mt19937 random(41);
    int before = 0;
    int after = 0;
    for (int round = 0; round < 30; ++round) {
        Copies copies(mine, theirs);
        const MergePlan plan = planMerge(copies.mine.data(), copies.other());
        const pid_t child = fork();
        if (child == 0) {
            try {
                writeMerge(copies.mine.data(), plan);
            } catch (...) {
            }
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        putBackUnfinishedWrite(copies.mine.data()); // as the next writer does first
        const QByteArray now = copies.mine.read(loanFileName);
        EXPECT_TRUE(now == mine || now == theirs) << "round " << round << ": " << now.size() << " bytes";
        before += now == mine;
        after += now == theirs;
    }
    std::printf("killed merges: %d left as before, %d as after\n", before, after);
}

// A merge after one that a kill left unfinished: the plan read the loans of the killed write, which the write
// puts back before its first byte, and so the copies are read again; nothing is said to be merged that is not.
TEST(MergeTest, AMergeAfterAKilledOneReadsTheCopiesAgain) {
    Copies copies(base, base + onlyThere);
    copies.mine.write(catalogueFileName, cp1251("Дюн|Книга\r\n"));
    copies.theirs.write(catalogueFileName, cp1251("Матрицата|Диск\r\n"));
    const pid_t child = fork();
    if (child == 0) { // killed once its loans are on disk, its journal left
        JournalledWrite write(copies.mine.data(), 1, onlyThere);
        write.appendLoans(onlyThere);
        write.flushLoans();
        _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(copies.mine.read(loanFileName), base + onlyThere);
    const MergePlan stale = planMerge(copies.mine.data(), copies.other());
    EXPECT_EQ(stale.addedCount(), 0);
    bool readAgain = false;
    try {
        writeMerge(copies.mine.data(), stale);
    } catch (const CopyChangedMeanwhile& changed) {
        readAgain = changed.here;
    }
    EXPECT_TRUE(readAgain);
    EXPECT_EQ(copies.mine.read(loanFileName), base);
    EXPECT_FALSE(QFileInfo::exists(copies.mine.data().filePath(journalFileName)));

    const MergeWritten written = copies.merge();
    EXPECT_EQ(written.loans, 1);
    EXPECT_EQ(written.titles, 1);
    EXPECT_EQ(copies.mine.read(loanFileName), base + onlyThere);
}

// The due dates failing last, the message says what is written: the loans, the returns and the titles.
TEST(MergeTest, AFailedDueDatesWriteSaysWhatIsWritten) {
    Copies copies(base, base + onlyThere);
    copies.theirs.write(catalogueFileName, cp1251("Матрицата|Диск\r\n"));
    const QByteArray theirs = base + onlyThere;
    changeDueDates(copies.theirs.data(), [&](DueDates& dates) {
        dates.set(5, LoanRecordView(theirs.constData() + 5 * loanRecordSize), QDate(2027, 2, 3));
    });
    failNextSystemCall(SystemCall::Rename, ENOSPC);
    QString text;
    try {
        copies.merge();
    } catch (const EInOutError& failure) {
        text = failure.text();
    }
    failNextSystemCall(SystemCall::Rename, 0, 0);
    EXPECT_TRUE(
        text.contains(QStringLiteral("Записани са заемите (1) и връщанията (0) и заглавията (1); сроковете не са.")))
        << qPrintable(text);
    EXPECT_EQ(copies.mine.read(loanFileName), theirs);
    EXPECT_FALSE(QFileInfo::exists(copies.mine.data().filePath(dueDatesFileName)));
    EXPECT_FALSE(QFileInfo::exists(copies.mine.data().filePath(journalFileName)));
}

// A kill while the due dates wait for their lock, the loans, their dates and the catalogue on disk already: the
// next writer puts everything back, the due dates with the rest, and merging again then takes them all.
TEST(MergeTest, AKillBeforeTheDueDatesArePutInPlacePutsTheWholeMergeBack) {
    Copies copies(base, base + onlyThere);
    copies.mine.write(catalogueFileName, cp1251("Дюн|Книга\r\n"));
    copies.theirs.write(catalogueFileName, cp1251("Матрицата|Диск\r\n"));
    const QByteArray theirs = base + onlyThere;
    changeDueDates(copies.theirs.data(), [&](DueDates& dates) {
        dates.set(0, LoanRecordView(theirs.constData()), QDate(2027, 2, 1));
        dates.set(5, LoanRecordView(theirs.constData() + 5 * loanRecordSize), QDate(2027, 2, 3));
    });
    const MergePlan plan = planMerge(copies.mine.data(), copies.other());
    ASSERT_EQ(plan.duesTaken.size(), 2u);
    // Held here, so that the merge waits for it with everything else written.
    SystemFile dueDatesLock = SystemFile::openOrCreateLocked(
        QFile::encodeName(copies.mine.data().filePath(dueDatesLockName)).constData(), SystemFile::Access::ReadWrite);
    const pid_t child = fork();
    if (child == 0) {
        try {
            writeMerge(copies.mine.data(), plan);
        } catch (...) {
        }
        _exit(0);
    }
    for (int tries = 0; tries < 2000 && copies.mine.read(loanFileName) != theirs; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // its catalogue, then the wait (3 s at most)
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    dueDatesLock.close();
    putBackUnfinishedWrite(copies.mine.data()); // as the next writer does first
    EXPECT_EQ(copies.mine.read(loanFileName), base);
    EXPECT_EQ(copies.mine.read(catalogueFileName), cp1251("Дюн|Книга\r\n"));
    EXPECT_TRUE(readDueDates(copies.mine.data()).entries().empty());

    const MergeWritten again = copies.merge();
    EXPECT_EQ(again.loans, 1);
    EXPECT_EQ(again.dues, 2);
    EXPECT_EQ(copies.mine.read(loanFileName), theirs);
    EXPECT_EQ(readDueDates(copies.mine.data()).entries().size(), 2u);
}

} // namespace
