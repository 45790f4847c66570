/*
 * Pins the 456-byte loan record to fixed offsets, and checks that writing and reading both keep a
 * text inside its field. Each test puts one record into a loan file in its own folder, then
 * examines it as raw bytes or through the view a checked scan hands to a callback. The scanning
 * tests count the callback's runs, because expectations inside it would pass unnoticed if no
 * record were read.
 */
#include "store/files/LoanRecord.h"
#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/files/LoanFile.h"
#include "store/files/LoanWrites.h"
#include "store/scan/Scan.h"
#include "store/text/Win1251.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class LoanRecordTest : public testing::Test {
protected:
    WorkFolder folder;
};

TEST_F(LoanRecordTest, RecordLayoutIsByteExact) {
    appendRecord(folder.data(), discLoan(cp1251("Иван"), cp1251("Матрицата"), true, 0));
    const QByteArray bytes = folder.read(loanFileName);
    ASSERT_EQ(bytes.size(), 456);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes.mid(1, 4), cp1251("Иван"));
    // The rest of a text's field is zero: the name has 80 bytes and uses four, so 76 remain; the
    // title leaves 255 - 9 = 246.
    EXPECT_EQ(bytes.mid(5, 76), QByteArray(76, 0));
    EXPECT_EQ(bytes[81], 12);
    EXPECT_EQ(bytes.mid(82, 12), QByteArray("0888 123 456"));
    EXPECT_EQ(bytes[162], 9);
    EXPECT_EQ(bytes.mid(163, 9), cp1251("Матрицата"));
    EXPECT_EQ(bytes.mid(172, 246), QByteArray(246, 0));
    EXPECT_EQ(bytes[418], 4);
    EXPECT_EQ(bytes.mid(419, 4), cp1251("Диск"));
    EXPECT_EQ(bytes[439], 1);
    double loanDate = 0;
    std::memcpy(&loanDate, bytes.constData() + 440, 8); // the file is little-endian, as this machine
    EXPECT_EQ(loanDate, 45358.5);
    EXPECT_EQ(bytes.mid(448, 8), QByteArray(8, 0));
}

TEST_F(LoanRecordTest, LongTextsAreCutToTheirFields) {
    TLoanRecord record;
    record.setPersonName(QByteArray(200, 'n'));
    record.setPhone(QByteArray(90, '1'));
    record.setTitle(QByteArray(300, 't'));
    record.setKind(QByteArray(25, 'k'));
    appendRecord(folder.data(), record);
    int read = 0;
    readInFileOrder(folder.data(), OpenMode::Checked, [&read](const LoanRecordView& stored, RecordNumber) {
        ++read;
        EXPECT_EQ(stored.personName(), QByteArray(80, 'n'));
        EXPECT_EQ(stored.phone(), QByteArray(80, '1'));
        EXPECT_EQ(stored.title(), QByteArray(255, 't'));
        EXPECT_EQ(stored.kind(), QByteArray(20, 'k'));
        return true;
    }).throwFailure();
    EXPECT_EQ(read, 1);
}

TEST_F(LoanRecordTest, DamagedFieldsAreReadWithinTheirBounds) {
    QByteArray bytes = imageOf(discLoan("p", "t"));
    bytes[0] = char(255);   // length above 80
    bytes[162] = char(255); // 255 is the title's capacity: still within the field
    // 200 is more than the kind's 20 bytes; a reader that believed it would run on into the flag
    // and the dates.
    bytes[418] = char(200);
    // 1 stands for lent and 0 for borrowed; any other value must match neither question.
    bytes[439] = 7;
    folder.write(loanFileName, bytes);
    int read = 0;
    readInFileOrder(folder.data(), OpenMode::Checked, [&read](const LoanRecordView& record, RecordNumber) {
        ++read;
        EXPECT_EQ(record.personName().size(), 80);
        EXPECT_EQ(record.title().size(), 255);
        EXPECT_EQ(record.kind().size(), 20);
        EXPECT_FALSE(record.isLent(true));
        EXPECT_FALSE(record.isLent(false));
        return true;
    }).throwFailure();
    EXPECT_EQ(read, 1);
}

} // namespace
