#include "store/text/MoneyInTitles.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct AmountCase {
    const char* title;
    std::optional<long long> hundredths;
};

void PrintTo(const AmountCase& value, std::ostream* out) {
    *out << value.title;
}

class AmountInTest : public testing::TestWithParam<AmountCase> {};

TEST_P(AmountInTest, ReadsTheFirstNumberExactly) {
    const auto amount = amountIn(cp1251(GetParam().title));
    ASSERT_EQ(amount.has_value(), GetParam().hundredths.has_value());
    if (amount) {
        EXPECT_EQ(static_cast<long long>(*amount), *GetParam().hundredths);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AmountInTest,
    testing::Values(AmountCase{"20 лв", 2000}, AmountCase{"20,50", 2050}, AmountCase{"20.50 лв.", 2050},
                    AmountCase{"20,5", 2050}, AmountCase{"1 200", 120000}, AmountCase{"1 200 000 лева", 120000000},
                    AmountCase{"за наем 300", 30000}, AmountCase{"5 и 7", 500}, AmountCase{"12 34", 1200},
                    AmountCase{"20,", 2000}, AmountCase{"сто лева", std::nullopt}, AmountCase{"", std::nullopt},
                    // a sign before the number, where it opens a word; a hyphen inside a word is none
                    AmountCase{"-5", -500}, AmountCase{"за -5 лв", -500}, AmountCase{"+5", 500}, AmountCase{"Т-5", 500},
                    AmountCase{"5-6", 500},
                    // dots or spaces between groups of three, the same throughout; a comma or a lone dot before
                    // one or two digits is the decimal mark
                    AmountCase{"1.000,50", 100050}, AmountCase{"1.200", 120000}, AmountCase{"1.200.000", 120000000},
                    AmountCase{"1 000,50", 100050}, AmountCase{"1 200.50", 120050}, AmountCase{"1234 567", 123400},
                    AmountCase{"0.500", std::nullopt}, AmountCase{"1 200.000", std::nullopt},
                    // a decimal mark that opens the number
                    AmountCase{".5", 50}, AmountCase{",50 лв", 50}, AmountCase{"-,5", -50}, AmountCase{"бр.5", 500},
                    // a third decimal is refused, never rounded
                    AmountCase{"1,005", std::nullopt}, AmountCase{"0.005 лв", std::nullopt},
                    AmountCase{".125", std::nullopt},
                    // more marks and digits right after the number: which part is the sum is not sure
                    AmountCase{"1.200.50", std::nullopt}, AmountCase{"1,5,6", std::nullopt},
                    AmountCase{"12.05.2024 100 лв", std::nullopt}));

// Beyond 64 bits: up to 24 digits before the decimal mark, leading zeros aside, are summed exactly.
TEST(AmountIn, ReadsUpToTwentyFourWholeDigitsExactly) {
    const auto nines = [](int digits) {
        Hundredths amount = 0;
        for (int i = 0; i < digits; ++i)
            amount = amount * 10 + 9;
        return amount * 100;
    };
    EXPECT_TRUE(amountIn("99999999999999999999999") == nines(23));
    EXPECT_TRUE(amountIn("-999999999999999999999999,99") == -(nines(24) + 99));
    EXPECT_TRUE(amountIn("0000000000000000000000000001,25") == Hundredths(125));
    EXPECT_EQ(amountIn("9999999999999999999999999"), std::nullopt);
    EXPECT_EQ(amountIn(QByteArray(255, '9')), std::nullopt);
}

} // namespace
