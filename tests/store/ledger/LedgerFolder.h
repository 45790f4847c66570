#pragma once

// What the tests of the queries over the whole loan file share: a folder whose loan file a test writes, and
// the day its loans are dated from.

#include "WorkFolder.h"
#include "store/files/LoanFile.h"

#include <gtest/gtest.h>

#include <QByteArray>

inline constexpr double day = 45358.5; // 7 March 2024, noon
inline constexpr double returnedOn = 45400.25;

class LedgerFolderTest : public testing::Test {
protected:
    WorkFolder folder;
    void write(const QByteArray& loans) { folder.write(loanFileName, loans); }
};
