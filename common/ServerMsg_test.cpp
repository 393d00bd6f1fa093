#include "common/ServerMsg.h"

#include "common/LogFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

TEST(ServerMsg, PackBuildsHeaderNameBuffAndTellsWhenItCut) {
    struct Case {
        const char* what;
        std::string name, buff;
        std::size_t size;    // of the packed message
        std::size_t nameLen; // NameLen byte
        std::size_t buffKept;
        bool whole;
    } cases[] = {
        {"password request", "", "abcd", 9, 0, 4, true},
        {"empty", "", "", 5, 0, 0, true},
        {"exactly 255", "", std::string(250, 'b'), 255, 0, 250, true},
        {"one past: Buff cut", "", std::string(251, 'b'), 255, 0, 250, false},
        {"252 cut to 250", "", std::string(252, 'b'), 255, 0, 250, false},
        {"DocBlock and long Buff", std::string(13, 'n'), std::string(240, 'b'), 255, 13, 237,
         false},
        {"Name alone too long", std::string(300, 'n'), "x", 255, 250, 0, false},
    };
    for (const Case& c : cases) {
        std::string msg;
        EXPECT_EQ(PackMsg(msg, 9, 1, 5, 0, c.name, c.buff), c.whole) << c.what;
        ASSERT_EQ(msg.size(), c.size) << c.what;
        EXPECT_EQ(msg.substr(0, 5), Bytes({9, 1, static_cast<int>(c.nameLen), 5, 0})) << c.what;
        EXPECT_EQ(msg.substr(5, c.nameLen), c.name.substr(0, c.nameLen)) << c.what;
        EXPECT_EQ(msg.substr(5 + c.nameLen), c.buff.substr(0, c.buffKept)) << c.what;
    }
    std::string msg;
    ASSERT_TRUE(PackMsg(msg, 9, 1, 5, 0, "", "pass"));
    EXPECT_EQ(FrameOf(msg), Bytes({9, 9, 1, 0, 5, 0}) + "pass");
}

TEST(ServerMsg, UnpackSplitsWellFormedMessagesAndDropsMalformedOnesWithALogLine) {
    TTempDir dir;
    ProgramLog().SetModulePath(dir.File("codec"));
    ASSERT_EQ(OpenLog(), logOk);

    std::string docBlock = "0123456789ABC";
    struct Case {
        const char* what;
        std::string msg;
        bool ok;
        std::string name, buff;
    } cases[] = {
        {"zero-length frame", "", false, "", ""},
        {"shorter than the header", Bytes({1, 1, 0, 5}), false, "", ""},
        {"header only", Bytes({255, 1, 0, 0, 0}), true, "", ""},
        {"NameLen past the end", Bytes({13, 4, 13, 2, 0}) + "0123456789", false, "", ""},
        {"NameLen 255 on a short message", Bytes({13, 4, 255, 2, 0}) + "x", false, "", ""},
        {"DocBlock then Buff from byte 19", Bytes({13, 160, 13, 2, 0}) + docBlock + "a;b;", true,
         docBlock, "a;b;"},
        {"Name filling the message", Bytes({13, 160, 13, 2, 0}) + docBlock, true, docBlock, ""},
        {"exactly 255 bytes", Bytes({1, 128, 0, 7, 3}) + std::string(250, 'z'), true, "",
         std::string(250, 'z')},
        {"256 bytes", Bytes({1, 128, 0, 7, 3}) + std::string(251, 'z'), false, "", ""},
    };
    for (const Case& c : cases) {
        TServerMsg m;
        m.Buff = "untouched";
        ASSERT_EQ(UnpackMsg(c.msg, m), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(m.Buff, "untouched") << c.what;
            continue;
        }
        EXPECT_EQ(m.Set, static_cast<unsigned char>(c.msg[0])) << c.what;
        EXPECT_EQ(m.Cop, static_cast<unsigned char>(c.msg[1])) << c.what;
        EXPECT_EQ(m.NameLen, c.name.size()) << c.what;
        EXPECT_EQ(m.Ecr, static_cast<unsigned char>(c.msg[3])) << c.what;
        EXPECT_EQ(m.Err, static_cast<unsigned char>(c.msg[4])) << c.what;
        EXPECT_EQ(m.Name, c.name) << c.what;
        EXPECT_EQ(m.Buff, c.buff) << c.what;
    }
    CloseLog();
    std::string log = ReadFileBytes(dir.File("codec.log"));
    EXPECT_NE(log.find("Malformed message dropped (15 bytes): 0D 04 0D 02 00 30 31"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Malformed message dropped (0 bytes)"), std::string::npos) << log;
}

TEST(ServerMsg, WhatIsPackedUnpacksToTheSameMessage) {
    std::string name = std::string("\x01\x00\x00\x00\xFF", 5) + "12345678";
    TServerMsg cases[] = {
        {255, 1, 0, 0, 0, "", ""},
        {9, 1, 0, 5, 0, "", "secret;"},
        {13, 160, 13, 99, 17, name, "X;text;"},
        {1, 129, 0, 42, 0, "", std::string(250, '\xE0')},
    };
    for (TServerMsg& m : cases) {
        m.NameLen = static_cast<std::uint8_t>(m.Name.size());
        std::string packed;
        ASSERT_TRUE(PackMsg(packed, m));
        TServerMsg back;
        ASSERT_TRUE(UnpackMsg(packed, back));
        EXPECT_EQ(back, m) << m.Buff;
    }
}

} // namespace
