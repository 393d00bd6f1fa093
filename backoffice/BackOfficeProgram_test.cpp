// The backoffice program itself: a second copy tells the first one and ends.
#include "backoffice/BackOffice.h"
#include "common/SelfMsgs.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

namespace {

TEST(Program, ASecondCopyAsksTheFirstToComeToTheFrontAndEnds) {
    TTempDir dir;
    // The first copy: it holds the settings store and listens for the copies
    // that keep their files in the same folder.
    TBackOffice first(dir.File("backoffice"));
    ASSERT_TRUE(first.Opened());
    TSelfMessenger messenger(dir.File("backoffice")); // named as the copies in this folder name it
    ASSERT_TRUE(messenger.Listen());
    std::vector<std::int32_t> codes;
    messenger.OnSelfEvent = [&](TSelfMessenger&, std::int32_t code, const std::string& text, bool) {
        codes.push_back(code);
        EXPECT_EQ(text, "");
    };

    TChildProgram second(BACKOFFICE_PROGRAM, dir.Path(), {});
    EXPECT_TRUE(WaitFor([&] { return !codes.empty(); }, 10000));
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(codes, std::vector<std::int32_t>{TSelfMessenger::smRestore});
    EXPECT_FALSE(FileExists(dir.File("backoffice.LOG")) &&
                 ReadFileBytes(dir.File("backoffice.LOG")).find("EXCEPTION") != std::string::npos);
}

} // namespace
