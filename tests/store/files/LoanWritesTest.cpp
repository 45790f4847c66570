/*
 * Checks that appending a loan, stamping its return date and clearing that date each either take
 * full effect or leave the loan file's bytes as they were. Most tests build the file from record
 * images, make one write and compare the whole file with a copy taken before. A rewrite is given a
 * record number to try first, a predicate the record must satisfy and the new date, and answers
 * with the number it changed. Failures are provoked by a file size limit or by making the next
 * flush fail, and are compared by their text.
 */
#include "store/files/LoanWrites.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/files/IoError.h"
#include "store/files/LoanFile.h"
#include "store/files/SystemFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

class LoanWritesTest : public testing::Test {
protected:
    WorkFolder folder;
};

TEST_F(LoanWritesTest, RewriteChangesOnlyTheReturnDateOfTheChosenRecord) {
    QByteArray before;
    for (const char* title : {"r0", "r1", "r2"})
        before += imageOf(discLoan("p", title));
    // Both bytes lie in record 1's name field, at its second and sixtieth places. The name "p" has
    // length 1, so a rewrite that rebuilt the record from its texts would lose them.
    before[456 + 1 + 1] = char(0x98); // a byte Windows-1251 leaves undefined survives the rewrite
    before[456 + 60] = 'z';           // so do the bytes after a text's end
    folder.write(loanFileName, before);

    const auto written = rewriteReturnDate(
        folder.data(), 1, [](const LoanRecordView& record, RecordNumber) { return record.title() == "r1"; }, 45400.25);
    ASSERT_EQ(written, std::optional<RecordNumber>(1));
    const QByteArray after = folder.read(loanFileName);
    ASSERT_EQ(after.size(), before.size());
    // The return date takes bytes 904 to 911 (456 + 448 and the seven after it), so everything
    // before 904 and from 912 on must be identical.
    EXPECT_EQ(after.left(456 + 448), before.left(456 + 448));
    EXPECT_EQ(after.mid(2 * 456), before.mid(2 * 456));
    double returned = 0;
    std::memcpy(&returned, after.constData() + 456 + 448, 8);
    EXPECT_EQ(returned, 45400.25);
}

TEST_F(LoanWritesTest, RewriteFallsBackToTheFirstFittingRecord) {
    for (const char* title : {"a", "b", "a", "b"})
        appendRecord(folder.data(), discLoan("p", title));
    const auto isB = [](const LoanRecordView& record, RecordNumber) { return record.title() == "b"; };
    // Record 2 is an "a", so the search starts again from the beginning and takes record 1, not
    // the nearer match at 3. A number past the end, 99, is handled the same way and is no error.
    EXPECT_EQ(rewriteReturnDate(folder.data(), 2, isB, 1.0), std::optional<RecordNumber>(1));
    EXPECT_EQ(rewriteReturnDate(folder.data(), 99, isB, 1.0), std::optional<RecordNumber>(1));

    const QByteArray before = folder.read(loanFileName);
    const auto none = [](const LoanRecordView&, RecordNumber) { return false; };
    EXPECT_EQ(rewriteReturnDate(folder.data(), 0, none, 1.0), std::nullopt);
    EXPECT_EQ(folder.read(loanFileName), before);
}

TEST_F(LoanWritesTest, RewriteOfAMissingFileIsFileNotFound) {
    EXPECT_EQ(failureText([&] {
                  rewriteReturnDate(
                      folder.data(), 0, [](auto&&...) { return true; }, 1.0);
              }),
              "File not found");
    EXPECT_FALSE(folder.exists(loanFileName));
}

TEST_F(LoanWritesTest, ShortWriteIsDiskFullAndLeavesTheFileAsItWas) {
    const QByteArray before = imageOf(discLoan("p", "t")) + imageOf(discLoan("q", "u"));
    folder.write(loanFileName, before);
    const ChildLimits limits{.fileSizeLimit = 1000}; // room for 88 bytes of the next record
    // The two records take 912 bytes, so the third is torn at 1000; the part that was written must
    // be cut off again.
    EXPECT_EQ(failureInChild([&] { appendRecord(folder.data(), discLoan("p", "v")); }, limits), "Disk full");
    EXPECT_EQ(folder.read(loanFileName), before);
}

TEST_F(LoanWritesTest, ShortWriteIntoANewFileLeavesNoFile) {
    const ChildLimits limits{.fileSizeLimit = 100};
    EXPECT_EQ(failureInChild([&] { appendRecord(folder.data(), discLoan("p", "v")); }, limits), "Disk full");
    EXPECT_FALSE(folder.exists(loanFileName));
}

// A return reported failed leaves the record as it was, so that pressing again marks this loan and not
// another one just like it; should putting the old date back fail as well, the failure says so.
TEST_F(LoanWritesTest, AReturnThatFailsToReachTheDiskTakesItsDateBack) {
    const QByteArray before = imageOf(discLoan("p", "t")) + imageOf(discLoan("p", "t"));
    folder.write(loanFileName, before);
    const auto markFirstOpen = [&] {
        return rewriteReturnDate(
            folder.data(), 0, [](const LoanRecordView& record, RecordNumber) { return !record.isReturned(); },
            45400.25);
    };
    // The flush fails after the date is written. Were the date left behind, record 0 would look
    // returned and the second attempt would mark its twin, record 1.
    failNextSystemCall(SystemCall::Flush, EIO);
    EXPECT_EQ(failureText([&] { markFirstOpen(); }), "I/O error 5");
    EXPECT_EQ(folder.read(loanFileName), before);
    EXPECT_EQ(markFirstOpen(), std::optional<RecordNumber>(0));

    folder.write(loanFileName, before);
    // The first failure hits the flush of the new date, the second the flush that puts the old one
    // back, so the message carries both errors.
    failNextSystemCall(SystemCall::Flush, EIO, 2);
    EXPECT_EQ(failureText([&] { markFirstOpen(); }),
              QString("I/O error 5.\nДатата на връщане може да е останала във файла: I/O error 5"));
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

} // namespace
