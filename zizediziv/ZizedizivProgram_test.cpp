// The Zizediziv program itself, headless, as scripts/run starts it: its
// files in a folder of its own, the real server engine in this process on
// simulated ECRs, the real database. It takes its sets after the start
// delays; a second copy ends at once; a termination signal ends it
// through its close, which gives the sets back.
#include "tests/support/ChildProgram.h"
#include "zizediziv/testing/ServiceFixture.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

using ZizedizivProgram = TZizedizivFixture;

TEST_F(ZizedizivProgram, RunsHeadlessASecondCopyEndsAndASignalClosesIt) {
    Config({1, 2});
    ASSERT_TRUE(config->Store.Save());
    config.reset(); // the store is the program's now

    TChildProgram first(ZIZEDIZIV_PROGRAM, dir.Path());
    ASSERT_TRUE(WaitFor([&] { return Holder(1) != 0 && Holder(2) != 0; }, 30000));

    TChildProgram second(ZIZEDIZIV_PROGRAM, dir.Path());
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_TRUE(first.Alive());
    EXPECT_NE(Holder(1), 0);

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_TRUE(WaitFor([&] { return Holder(1) == 0 && Holder(2) == 0; }));
    // The login it used is in its settings for the next start.
    TZizedizivConfig after(dir.File("Zizediziv"));
    ASSERT_TRUE(after.Store.Opened());
    EXPECT_EQ(after.Record.DbPassword.Get(), TestServer().Password);
    EXPECT_TRUE(after.Record.Ecrs.Contains(2));
}

} // namespace
