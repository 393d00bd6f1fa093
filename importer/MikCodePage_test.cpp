#include "importer/MikCodePage.h"

#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace {

TEST(MikCodePage, CyrillicLettersMoveBetweenTheTwoPages) {
    // "Мл" in MIK is 0x8C 0xAB, in Windows-1251 0xCC 0xEB.
    EXPECT_EQ(DosToWin("\x8C\xAB"), "\xCC\xEB");
    EXPECT_EQ(WinToDos("\xCC\xEB"), "\x8C\xAB");
    const std::string name = Ansi("Мляко прясно 3% АБВ-Юя");
    EXPECT_EQ(DosToWin(WinToDos(name)), name);
}

TEST(MikCodePage, EveryOtherByteStaysAsItIs) {
    struct TCase {
        unsigned char in, dosToWin, winToDos;
    };
    const TCase cases[] = {
        {0x00, 0x00, 0x00}, {';', ';', ';'},    {'A', 'A', 'A'},    {0x7F, 0x7F, 0x7F},
        {0x80, 0xC0, 0x80}, {0xBF, 0xFF, 0xBF}, {0xC0, 0xC0, 0x80}, // MIK box drawing stays
        {0xFB, 0xFB, 0xBB}, {0xFF, 0xFF, 0xBF},
    };
    for (const TCase& c : cases) {
        const std::string in(1, static_cast<char>(c.in));
        EXPECT_EQ(static_cast<unsigned char>(DosToWin(in)[0]), c.dosToWin) << int(c.in);
        EXPECT_EQ(static_cast<unsigned char>(WinToDos(in)[0]), c.winToDos) << int(c.in);
    }
    // Nothing above 191 turns into a field separator or a NUL.
    for (int b = 192; b < 256; ++b) {
        const std::string out = DosToWin(std::string(1, static_cast<char>(b)));
        EXPECT_EQ(static_cast<unsigned char>(out[0]), b);
    }
}

} // namespace
