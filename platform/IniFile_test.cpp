#include "platform/IniFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>

namespace {

const char* kSample =
    "; settings of the shop\r\n"
    "[Database]\r\n"
    "ServerName = srv1\r\n"
    "DatabaseName=C:\\Data\\MEROVO.GDB\r\n"
    "Custom=keep me\r\n"
    "\r\n"
    "[Options]\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Count=$1F\r\n";

TEST(IniFile, ReadsNamesWithoutCaseAndValuesRaw) {
    TTempDir dir;
    WriteFileBytes(dir.File("a.ini"), kSample);
    TIniFile ini(dir.File("a.ini"));
    EXPECT_EQ(ini.ReadString("DATABASE", "servername", "x"), "srv1");
    EXPECT_EQ(ini.ReadString("database", "DatabaseName", ""), "C:\\Data\\MEROVO.GDB");
    EXPECT_EQ(ini.ReadString("Options", "Quoted", ""), "  padded  ");
    EXPECT_EQ(ini.ReadInteger("Options", "Count", 0), 31);
    EXPECT_EQ(ini.ReadInteger("Options", "Missing", 7), 7);
    EXPECT_EQ(ini.ReadString("Nowhere", "Key", "def"), "def");
    EXPECT_TRUE(ini.SectionExists("options"));
    EXPECT_EQ(ini.ReadSection("Database"), (std::vector<std::string>{"ServerName", "DatabaseName", "Custom"}));
}

TEST(IniFile, ReadIntegerTakesPlainNumbersOnlyAndElseTheDefault) {
    struct {
        const char* Text;
        long long Value; // 77: the default
    } rows[] = {
        {"12", 12},
        {"-12", -12},
        {"+12", 12},
        {"$1F", 31},
        {"0x1f", 31},
        {"-$10", -16},
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", std::numeric_limits<long long>::min()},
        {"--5", 77},
        {"+-5", 77},
        {"-+5", 77},
        {"0x-5", 77},
        {"$-5", 77},
        {"$+5", 77},
        {"--9223372036854775808", 77}, // negated, the lowest value has no positive twin
        {"9223372036854775808", 77},
        {"-9223372036854775809", 77},
        {"0x", 77},
        {"-", 77},
        {"12a", 77},
        {"1 2", 77},
        {"$", 77},
    };
    TTempDir dir;
    std::string text = "[N]\n";
    for (std::size_t i = 0; i < std::size(rows); ++i)
        text += "K" + std::to_string(i) + "=" + rows[i].Text + "\n";
    WriteFileBytes(dir.File("n.ini"), text);
    TIniFile ini(dir.File("n.ini"));
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(ini.ReadInteger("N", "K" + std::to_string(i), 77), rows[i].Value) << rows[i].Text;
}

TEST(IniFile, WritesKeepCommentsUnknownKeysAndLineEnds) {
    TTempDir dir;
    WriteFileBytes(dir.File("a.ini"), kSample);
    TIniFile ini(dir.File("a.ini"));
    ASSERT_EQ(ini.WriteString("database", "servername", "srv2"), 0);
    ASSERT_EQ(ini.WriteString("Database", "Protocol", "TCP/IP"), 0);
    ASSERT_EQ(ini.WriteInteger("New", "N", 5), 0);

    std::string text = ReadFileBytes(dir.File("a.ini"));
    EXPECT_EQ(text,
              "; settings of the shop\r\n"
              "[Database]\r\n"
              "ServerName=srv2\r\n"
              "DatabaseName=C:\\Data\\MEROVO.GDB\r\n"
              "Custom=keep me\r\n"
              "Protocol=TCP/IP\r\n"
              "\r\n"
              "[Options]\r\n"
              "Quoted=\"  padded  \"\r\n"
              "Count=$1F\r\n"
              "\r\n"
              "[New]\r\n"
              "N=5\r\n");
    TIniFile again(dir.File("a.ini"));
    EXPECT_EQ(again.ReadString("Database", "ServerName", ""), "srv2");
    EXPECT_EQ(again.ReadInteger("new", "n", 0), 5);
}

TEST(IniFile, MissingFileIsEmptyAndFirstWriteCreatesIt) {
    TTempDir dir;
    TIniFile ini(dir.File("new.ini"));
    EXPECT_FALSE(ini.SectionExists("Options"));
    ASSERT_EQ(ini.WriteBool("Options", "Flag", true), 0);
    EXPECT_EQ(ReadFileBytes(dir.File("new.ini")), "[Options]\nFlag=1\n");
    ASSERT_EQ(ini.DeleteKey("Options", "Flag"), 0);
    ASSERT_EQ(ini.EraseSection("Options"), 0);
    EXPECT_EQ(ReadFileBytes(dir.File("new.ini")), "");
}

TEST(IniFile, FailedSaveIsReportedAndOldFileStays) {
    TTempDir dir;
    std::string missingFolder = dir.File("gone/a.ini");
    TIniFile ini(missingFolder);
    EXPECT_NE(ini.WriteString("S", "K", "V"), 0);
    EXPECT_EQ(ini.ReadString("S", "K", ""), "V"); // kept in memory
}

} // namespace
