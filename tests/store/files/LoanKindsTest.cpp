#include "store/files/LoanKinds.h"
#include "Fixtures.h"
#include "store/text/Win1251.h"

#include <gtest/gtest.h>

namespace {

// Each kind's two names are the same word: the one a record holds is the other in the code page.
TEST(LoanKinds, EachIsNamedInTheCodePageAsPeopleReadIt) {
    for (const LoanKindName& kind : loanKinds)
        EXPECT_EQ(toWin1251(QString::fromUtf8(kind.utf8)), kind.win1251.toByteArray()) << kind.utf8.data();
    EXPECT_EQ(moneyKind, cp1251("Пари"));
}

} // namespace
