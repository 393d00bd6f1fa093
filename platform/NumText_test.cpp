#include "platform/NumText.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

// Number texts must not follow the process locale: run them under one whose
// decimal separator is ",", as Qt sets it from the environment.
class NumText : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"bg_BG.UTF-8", "bg_BG.utf8", "de_DE.UTF-8", "ru_RU.UTF-8"})
            if (std::setlocale(LC_ALL, name)) return;
        GTEST_SKIP() << "no locale with a comma separator is installed";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(NumText, FixedNotationRoundsTiesAwayFromZeroWhateverTheLocale) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0.125, 2, "0.13"},  {-0.125, 2, "-0.13"}, {1.005, 2, "1.00"},  {2.5, 0, "3"},
        {-2.5, 0, "-3"},     {0.005, 2, "0.01"},   {0.0049, 2, "0.00"}, {-0.001, 2, "0.00"},
        {1234.5, 3, "1234.500"}, {9.995, 2, "9.99"}, {9.9951, 2, "10.00"}, {99.5, 0, "100"},
        {0, 2, "0.00"},      {1e20, 1, "100000000000000000000.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value;
    EXPECT_EQ(FormatF(12.5), "12.50");
}

TEST_F(NumText, GeneralNotationAndParsingUseThePoint) {
    EXPECT_EQ(FloatToStr(12.5), "12.5");
    EXPECT_EQ(FloatToStr(0.1 + 0.2), "0.3");
    EXPECT_EQ(FloatToStr(3), "3");
    EXPECT_EQ(FloatToStr(1e20), "1E20");
    double v = 0;
    EXPECT_TRUE(TryStrToFloat(" 12.5 ", v));
    EXPECT_DOUBLE_EQ(v, 12.5);
    EXPECT_FALSE(TryStrToFloat("12,5", v));
    EXPECT_TRUE(TryStrToFloat("12,5", v, ','));
    EXPECT_DOUBLE_EQ(v, 12.5);
    EXPECT_TRUE(TryStrToFloat("-1.5e2", v));
    EXPECT_DOUBLE_EQ(v, -150);
    EXPECT_FALSE(TryStrToFloat("1.5x", v));
    int i = 0;
    EXPECT_TRUE(TryStrToInt("+42", i));
    EXPECT_EQ(i, 42);
    EXPECT_FALSE(TryStrToInt("4294967296", i));
    EXPECT_EQ(StrToIntDef("x", -1), -1);
}

} // namespace
