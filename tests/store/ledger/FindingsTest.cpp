#include "store/ledger/Findings.h"
#include "Fixtures.h"
#include "LedgerFolder.h"
#include "WorkFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class FindingsTest : public LedgerFolderTest {};

TEST_F(FindingsTest, CheckReportsWhatTheProgramReadsSilently) {
    QByteArray loans = loanImage("Иван", "1", "A", "Диск", 1) + loanImage("Иван", "1", "B", "Диск", 7) +
                       loanImage("Иван", "1", "C", "Диск", 1, day, day - 1) +
                       loanImage("Иван", "1", "D", "Диск", 1, std::numeric_limits<double>::infinity());
    loans[3 * loanRecordSize + 418] = char(200);
    write(loans + QByteArray(10, 'x'));
    folder.write("items.txt", "a|b\r\nno bar\r\nlone\nfeed|x\r\n\x1ahidden");
    QStringList found;
    for (const Finding& finding : check(folder.data()))
        found << QStringLiteral("%1 %2").arg(finding.file).arg(finding.where);
    EXPECT_EQ(found, (QStringList{"datastr.kvt 1", "datastr.kvt 2", "datastr.kvt 3", "datastr.kvt 3", "datastr.kvt 4",
                                  "items.txt 4", "items.txt 2", "items.txt 3"}));
    folder.write(loanFileName, loanImage("Иван", "1", "A", "Диск", 1));
    folder.write("items.txt", "a|b\r\n");
    EXPECT_TRUE(check(folder.data()).empty());
}

// The calendar runs from 1 January 0001 to 31 December 9999, times of day included, as each date is shown:
// rounded to the millisecond.
TEST_F(FindingsTest, CheckFindsDatesOnlyBeyondTheCalendar) {
    const double beforeNextDay = std::nextafter(2958466.0, 0.0);
    write(loanImage("Иван", "1", "A", "Диск", 1, -693593.5) + loanImage("Иван", "1", "B", "Диск", 1, 2958465.5) +
          loanImage("Иван", "1", "C", "Диск", 1, 2958466.0) + loanImage("Иван", "1", "D", "Диск", 1, beforeNextDay) +
          loanImage("Иван", "1", "E", "Диск", 1, std::nextafter(-693594.0, 0.0)) +
          loanImage("Иван", "1", "F", "Диск", 1, day, 2958466.0));
    std::vector<qint64> where;
    for (const Finding& finding : check(folder.data()))
        where.push_back(finding.where);
    EXPECT_EQ(where, (std::vector<qint64>{2, 3, 4, 5}));
}

// Before 30 December 1899 the time of day counts forward from the day: -1.25 is 29 December at 6:00, -1.5 at
// noon. A loan lent at 6:00 and returned at noon of that day was returned after it was lent.
TEST_F(FindingsTest, CheckOrdersALoanAndItsReturnBeforeTheEpochByTheirMoments) {
    write(loanImage("Иван", "1", "A", "Диск", 1, -1.25, -1.5) + loanImage("Иван", "1", "B", "Диск", 1, -1.5, -1.25));
    std::vector<qint64> where;
    for (const Finding& finding : check(folder.data()))
        where.push_back(finding.where);
    EXPECT_EQ(where, std::vector<qint64>{1});
}

// A power cut can leave a file's new size on disk before its data: the record then reads as zero bytes.
TEST_F(FindingsTest, CheckReportsRecordsOfZeroBytesAndRecordsWithoutAName) {
    write(loanImage("Иван", "1", "A", "Диск", 1) + QByteArray(loanRecordSize, 0) + loanImage("", "1", "B", "Диск", 0));
    QStringList found;
    for (const Finding& finding : check(folder.data()))
        found << QStringLiteral("%1 %2: %3").arg(finding.file).arg(finding.where).arg(finding.what);
    EXPECT_EQ(found, (QStringList{"datastr.kvt 1: записът е само нулеви байтове: недописан запис",
                                  "datastr.kvt 2: името е празно"}));
}

// Of each kind the first 10,000 findings in file order are listed, and those past them counted: a file of
// records of zero bytes (as a sparse file of any size reads) gives findings of a size bounded. Here on
// several threads, with another kind of finding on both sides of the bound.
TEST_F(FindingsTest, CheckListsTheFirstFindingsOfAKindAndCountsTheRest) {
    const QByteArray nameless = loanImage("", "1", "B", "Диск", 0);
    QByteArray loans = nameless;
    loans += QByteArray(qsizetype(2 * 40000 + 5) * loanRecordSize, 0);
    loans += nameless;
    write(loans);
    const std::vector<Finding> findings = check(folder.data());
    ASSERT_EQ(findings.size(), 10000u + 2 + 1);
    EXPECT_EQ(findings[0].what, QStringLiteral("името е празно"));
    for (size_t i = 1; i <= 10000; ++i)
        ASSERT_EQ(findings[i].where, qint64(i)) << "the first of the kind in file order";
    EXPECT_EQ(findings[10001].where, 2 * 40000 + 5 + 1) << "another kind is listed beyond";
    EXPECT_EQ(findings[10002].where, -1);
    EXPECT_EQ(findings[10002].what,
              QStringLiteral("още %1 пъти: записът е само нулеви байтове: недописан запис").arg(2 * 40000 + 5 - 10000));
}

} // namespace
