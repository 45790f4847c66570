/*
 * Checks the text that EInOutError gives for errno values, through a table of parameterised cases,
 * and which messages errorBoxText ends with a full stop. An errno with no wording in the table's
 * other rows shows its number.
 */
#include "store/files/IoError.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct ErrnoCase {
    int error;
    // Decides the text for ENOENT: false gives "File not found", true gives "Invalid filename".
    bool folderGone;
    const char* text;
};

void PrintTo(const ErrnoCase& value, std::ostream* out) {
    *out << "errno " << value.error;
}

class IoErrorTextTest : public testing::TestWithParam<ErrnoCase> {};

TEST_P(IoErrorTextTest, MapsTheSystemError) {
    EXPECT_EQ(EInOutError::fromErrno(GetParam().error, GetParam().folderGone).text(), QString(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IoErrorTextTest,
    testing::Values(ErrnoCase{ENOENT, false, "File not found"}, ErrnoCase{ENOENT, true, "Invalid filename"},
                    ErrnoCase{ENOTDIR, false, "Invalid filename"}, ErrnoCase{EACCES, false, "File access denied"},
                    ErrnoCase{EROFS, false, "File access denied"}, ErrnoCase{ENOSPC, false, "Disk full"},
                    ErrnoCase{EFBIG, false, "Disk full"}, ErrnoCase{EMFILE, false, "Too many open files"},
                    ErrnoCase{ENFILE, false, "Too many open files"}, ErrnoCase{EIO, false, "I/O error 5"}));

// The last character decides: 'e' and '5' sort after '.', so a stop is added; '.' itself and '!',
// which sorts before it, stay as they are.
TEST(IoError, ErrorBoxTextAddsAFullStopAfterTextThatSortsLater) {
    EXPECT_EQ(errorBoxText("Read beyond end of file"), QString("Read beyond end of file."));
    EXPECT_EQ(errorBoxText("I/O error 5"), QString("I/O error 5."));
    EXPECT_EQ(errorBoxText("Done."), QString("Done."));
    EXPECT_EQ(errorBoxText("Why!"), QString("Why!"));
    EXPECT_EQ(errorBoxText(""), QString(""));
}

} // namespace
