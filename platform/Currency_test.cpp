#include "platform/Currency.h"

#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(Currency, ParsesExactlyAndRejectsNonNumbers) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> raw;
    } cases[] = {
        {"12.5", 125000},     {" -0.0001 ", -1},    {"+3", 30000},       {".5", 5000},
        {"7.", 70000},        {"1.00005", 10001},   {"1.00004", 10000},  {"-2.34565", -23457},
        {"", std::nullopt},   {"-", std::nullopt},  {"1,5", std::nullopt}, {"1.2.3", std::nullopt},
        {"1e3", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        auto v = Currency::Parse(c.text);
        ASSERT_EQ(v.has_value(), c.raw.has_value()) << c.text;
        if (v) {
            EXPECT_EQ(v->Raw(), *c.raw) << c.text;
        }
    }
    EXPECT_EQ(Currency::Parse("12,50", ',')->Raw(), 125000);
}

TEST(Currency, FormatsFromTheIntegerRoundingHalfAwayFromZero) {
    struct Case {
        std::int64_t raw;
        int decimals;
        const char* text;
    } cases[] = {
        {10050, 2, "1.01"},   {-10050, 2, "-1.01"}, {1250, 1, "0.1"},     {1250, 2, "0.13"},
        {-49, 2, "0.00"},     {-50, 2, "-0.01"},    {123456789, 4, "12345.6789"},
        {5000, 0, "1"},       {-5000, 0, "-1"},     {7, 3, "0.001"},
        {std::numeric_limits<std::int64_t>::min(), 4, "-922337203685477.5808"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Currency::FromRaw(c.raw).ToString(c.decimals), c.text) << c.raw;
}

TEST(Currency, ArithmeticAndConversions) {
    Currency a = *Currency::Parse("10.25"), b = *Currency::Parse("0.75");
    EXPECT_EQ((a + b).ToString(), "11.00");
    EXPECT_EQ((a - b * 3).ToString(4), "8.0000");
    EXPECT_EQ((a * 0.5).ToString(4), "5.1250");
    EXPECT_EQ(Currency::FromDouble(1.005).Raw(), 10050);
    EXPECT_EQ(Currency::FromDouble(-0.00005).Raw(), -1);
    EXPECT_EQ(Currency::FromRaw(12345).Rounded(2).Raw(), 12300);
    EXPECT_THROW(Currency::FromDouble(1e300), ERangeError);
    EXPECT_THROW(Currency::FromDouble(std::numeric_limits<double>::quiet_NaN()), ERangeError);
}

} // namespace
