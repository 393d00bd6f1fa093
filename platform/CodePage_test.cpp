#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, EveryWin1251ByteSurvivesTheRoundTripThroughUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToWin1251(Win1251ToUtf8(all)), all);
}

TEST(CodePage, BulgarianTextConvertsBothWays) {
    std::string ansi = Ansi("Грешка при връзка");
    EXPECT_EQ(ansi.size(), 17u);
    EXPECT_EQ(static_cast<unsigned char>(ansi[0]), 0xC3); // Г
    EXPECT_EQ(Win1251ToUtf8(ansi), "Грешка при връзка");
}

TEST(CodePage, CharactersWithoutCounterpartBecomeOneSubstitute) {
    EXPECT_EQ(Utf8ToWin1251("a€b"), "a\x88" "b");     // the euro sign is in the page
    EXPECT_EQ(Utf8ToWin1251("a中b"), "a?b");          // a CJK character is not
    EXPECT_EQ(Utf8ToWin1251("a\xC3"), "a?");          // cut sequence
    EXPECT_EQ(Utf8ToWin1251("\xFF\xFE", '_'), "__");  // bytes that start no sequence
}

TEST(CodePage, OemAndAnsiKeepLettersAndLength) {
    std::string ansi = Ansi("Иван Петров 12,50 ЁЖЪЯ ёжъя");
    std::string oem = AnsiToOem(ansi);
    EXPECT_EQ(oem.size(), ansi.size());
    EXPECT_EQ(static_cast<unsigned char>(oem[0]), 0x88); // И in CP866
    EXPECT_EQ(OemToAnsi(oem), ansi);
    std::string box = OemToAnsi("\xC4\xB3"); // box drawing has no counterpart
    EXPECT_EQ(box, "??");
}

TEST(CodePage, CaseMappingCoversCyrillic) {
    EXPECT_EQ(AnsiUpperCase(Ansi("абв xyz ёїі")), Ansi("АБВ XYZ ЁЇІ"));
    EXPECT_EQ(AnsiLowerCase(Ansi("ЖЮЯ ABC Ў")), Ansi("жюя abc ў"));
    EXPECT_TRUE(AnsiSameText(Ansi("Касa"), Ansi("КАСA")));
    EXPECT_LT(AnsiCompareText("abc", "ABD"), 0);
}

} // namespace
