#include "tillserver/ProtConst.h"

#include <gtest/gtest.h>

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

TEST(ProtConst, BlockCrcCheckValues) {
    struct {
        const char* text;
        std::uint16_t crc;
    } rows[] = {{"123456789", 0xA829}, {"abc", 0xBC3C}, {"", 0x0000}, {"abc\r", 0x3CDE}};
    for (const auto& row : rows)
        EXPECT_EQ(BlockCrc(row.text), row.crc) << row.text;
}

TEST(ProtConst, ReceiverEndsAtZeroOnlyForAnIntactBlock) {
    std::string text = "123456;0;8;4400123;12.50;;\r";
    std::uint16_t crc = BlockCrc(text);
    std::string wire = text + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
    std::uint16_t check = 0;
    for (char c : wire)
        check = CrcStep(check, static_cast<std::uint8_t>(c));
    EXPECT_EQ(check, 0);
    for (std::size_t i = 0; i < wire.size(); ++i) {
        std::string broken = wire;
        broken[i] = static_cast<char>(broken[i] ^ 0x04);
        check = 0;
        for (char c : broken)
            check = CrcStep(check, static_cast<std::uint8_t>(c));
        EXPECT_NE(check, 0) << "byte " << i;
    }
}

TEST(ProtConst, FramesByteForByte) {
    EXPECT_EQ(TakeFrame(7), Bytes({0x11, 0x11, 0x30, 0x37}));
    EXPECT_EQ(TakeFrame(99), Bytes({0x11, 0x11, 0x39, 0x39}));

    std::string nine(9, '\xff');
    EXPECT_EQ(FreeFrame(PreambleCount(SpeedIndexOf(9600))), nine + "\x13\x13\x13" + nine);
    EXPECT_EQ(FreeFrame(PreambleCount(SpeedIndexOf(9600))).size(), 21u);
    std::string four(4, '\xff');
    EXPECT_EQ(FreeFrame(PreambleCount(SpeedIndexOf(14400))), four + "\x13\x13\x13" + four);

    EXPECT_EQ(BlockFrame("abc", 2), Bytes({0xFF, 0xFF, 0x0A, 'a', 'b', 'c', 0x0D, 0x3C, 0xDE}));
    EXPECT_EQ(BlockFrame("abc", 0), Bytes({0x0A, 'a', 'b', 'c', 0x0D, 0x3C, 0xDE}));
}

TEST(ProtConst, SpeedTableAndPreambles) {
    const int expected[][2] = {{1200, 1},  {2400, 2},  {4800, 4},  {9600, 9},
                               {14400, 4}, {19200, 7}, {28800, 9}, {38400, 15}};
    for (const auto& row : expected) {
        int index = SpeedIndexOf(static_cast<std::uint32_t>(row[0]));
        ASSERT_GE(index, 0) << row[0];
        EXPECT_EQ(PreambleCount(index), row[1]) << row[0];
    }
    EXPECT_EQ(SpeedIndexOf(57600), -1);
    EXPECT_EQ(PreambleCount(-1), 15);
}

TEST(ProtConst, LineResultTexts) {
    struct {
        int code;
        const char* text;
    } rows[] = {{0, "OK"},           {1, "NAK"},     {2, "DIFF"},       {3, "TimeOut"},
                {4, "Byte TimeOut"}, {5, "Bad CRC"}, {-1, "No result"}, {7, "Unknown error: 7"}};
    for (const auto& row : rows)
        EXPECT_EQ(LineResultText(row.code), row.text);
}

} // namespace
