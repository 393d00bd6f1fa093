#include "tillserver/LangTbl.h"

#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace {

TEST(LangTbl, NamesAndLanguageIds) {
    EXPECT_EQ(CodeTableName(1), "Bulgarian");
    EXPECT_EQ(CodeTableName(11), "Slovak");
    EXPECT_EQ(CodeTableName(0), "");
    EXPECT_EQ(CodeTableName(12), "");
    std::vector<std::string> list{"stale"};
    ListCodeTables(list);
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list[4], "Serbian (Cyrillic)");
    EXPECT_EQ(list[5], "Serbian (Latin)");

    struct {
        std::uint16_t langId;
        int number;
        std::uint16_t result;
    } rows[] = {{0x0402, 1, 0x0402}, {0x0409, 1, 0x0402},  {0x0C1A, 5, 0x0C1A},
                {0x081A, 6, 0x081A}, {0x041B, 11, 0x041B}, {0, 1, 0x0402}};
    for (const auto& row : rows) {
        int number = 7;
        std::uint16_t langId = row.langId;
        EXPECT_EQ(CodeTableByLangId(number, langId), row.result);
        EXPECT_EQ(number, row.number) << std::hex << row.langId;
        EXPECT_EQ(langId, row.result);
    }
}

TEST(LangTbl, BulgarianTableRowsAsGiven) {
    const TCodeTable& t = CodeTableOf(1);
    EXPECT_EQ(t[0x26], 0xB9);
    for (int c = 0x60; c <= 0x7A; ++c)
        EXPECT_EQ(t[c], 0xC0 + (c - 0x60)) << c;
    const int tail[][2] = {{0x7B, 0xDC}, {0x7C, 0xDE}, {0x7D, 0xDF}, {0x7E, 0xDB}, {0x7F, 0xDD}};
    for (const auto& r : tail)
        EXPECT_EQ(t[r[0]], r[1]);
    for (int c = 0; c < 0x60; ++c) {
        if (c != 0x26) {
            EXPECT_EQ(t[c], c) << c;
        }
    }

    const std::uint8_t* toEcr = t.data() + 128;
    for (int c = 0; c < 0x60; ++c)
        EXPECT_EQ(toEcr[c], c) << c;
    EXPECT_EQ(toEcr[0x60], 0x20);
    for (int c = 0x61; c <= 0x7A; ++c)
        EXPECT_EQ(toEcr[c], c - 0x20) << c;
    for (int c = 0x7B; c <= 0x7F; ++c)
        EXPECT_EQ(toEcr[c], c - 0x20) << c;
    for (int c = 0x80; c <= 0xBF; ++c)
        EXPECT_EQ(toEcr[c], 0x20) << c;
    for (int c = 0xC0; c <= 0xDA; ++c) {
        EXPECT_EQ(toEcr[c], 0x60 + (c - 0xC0)) << c;
        EXPECT_EQ(toEcr[c + 0x20], 0x60 + (c - 0xC0)) << c;
    }
    const int capitals[][2] = {
        {0xDB, 0x7E}, {0xDC, 0x7B}, {0xDD, 0x7F}, {0xDE, 0x7C}, {0xDF, 0x7D}};
    for (const auto& r : capitals) {
        EXPECT_EQ(toEcr[r[0]], r[1]);
        EXPECT_EQ(toEcr[r[0] + 0x20], r[1]);
    }
}

TEST(LangTbl, TextsBothWays) {
    const TCodeTable& bg = CodeTableOf(1);
    EXPECT_EQ(PcToEcrText(bg, "abc"), "ABC");
    EXPECT_EQ(EcrToPcText(bg, "\x60"), "\xC0");
    EXPECT_EQ(EcrToPcText(bg, PcToEcrText(bg, Ansi("Сметка №5 {x}"))), Ansi("СМЕТКА  5 [X]"));
    EXPECT_EQ(CodeTableOf(0), bg);
    EXPECT_EQ(CodeTableOf(12), bg);
}

// Every table: what the register shows of a PC letter is that letter's
// capital, or a blank; the register's letters come back as PC capitals.
TEST(LangTbl, EveryTableRoundTripsItsCapitals) {
    for (int n = 1; n <= kCodeTableCount; ++n) {
        SCOPED_TRACE(CodeTableName(n));
        const TCodeTable& t = CodeTableOf(n);
        EXPECT_EQ(t[0x26], 0xB9);
        for (int c = 0; c < 0x80; ++c) {
            std::uint8_t pc = t[c];
            if (pc == 0x20 || c == 0x26) continue;
            EXPECT_EQ(t[128 + pc], c) << "register code " << c;
        }
        for (int c = 0; c < 0x100; ++c)
            EXPECT_LT(t[128 + c], 0x80) << "PC code " << c;
        EXPECT_EQ(PcToEcrText(t, "az"), "AZ");
    }
}

TEST(LangTbl, NationalLettersOfOtherTables) {
    struct {
        int table;
        std::uint8_t small, capital; // PC code page bytes
    } rows[] = {
        {2, 0xE8, 0xC8},  // Lithuanian c caron
        {3, 0xB3, 0xA3},  // Polish l stroke
        {4, 0x9C, 0x8C},  // Macedonian nje
        {5, 0x9E, 0x8E},  // Serbian tshe
        {6, 0xF0, 0xD0},  // Serbian Latin d stroke
        {7, 0xF5, 0xD5},  // Estonian o tilde
        {8, 0xE5, 0xC5},  // Swedish a ring
        {9, 0xFF, 0xDF},  // Mongolian ya
        {10, 0xF8, 0xD8}, // Czech r caron
        {11, 0xBE, 0xBC}, // Slovak l caron
    };
    for (const auto& row : rows) {
        const TCodeTable& t = CodeTableOf(row.table);
        SCOPED_TRACE(CodeTableName(row.table));
        std::uint8_t ecr = t[128 + row.small];
        EXPECT_NE(ecr, 0x20);
        EXPECT_EQ(t[128 + row.capital], ecr);
        EXPECT_EQ(t[ecr], row.capital);
    }
    // Swedish puts its letters on "[", "\", "]", "^": those signs have no
    // place on that register.
    EXPECT_EQ(CodeTableOf(8)[128 + '['], 0x20);
    EXPECT_EQ(CodeTableOf(8)['['], 0xC4);
    // Czech leaves most letter positions blank.
    EXPECT_EQ(CodeTableOf(10)[0x7A], 0x20);
}

} // namespace
