// The orderprinter program itself, headless, as scripts/run starts it: its
// files in a folder of its own, the real server engine in this process on
// simulated printers, the real database. It takes its printers after the
// start delays and prints an order; a second copy ends at once; a
// termination signal ends it through its close, which gives the printers
// back.
#include "orderprinter/testing/OPrnFixture.h"
#include "tests/support/ChildProgram.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

using OrderPrinterProgram = TOPrnFixture;

TEST_F(OrderPrinterProgram, RunsHeadlessPrintsAndASignalClosesIt) {
    Config({1, 2}, {3});
    ASSERT_TRUE(config->Store.Save());
    config.reset(); // the store is the program's now
    sim.SetAskPolicy(2, TAskPolicy::SellPrint);

    TChildProgram first(ORDERPRINTER_PROGRAM, dir.Path());
    ASSERT_TRUE(WaitFor([&] { return Holder(1) != 0 && Holder(2) != 0; }, 30000));
    const int order = data.AddOrder(3, {{201, 2}});
    EXPECT_TRUE(WaitFor([&] { return data.HeadBits(true, order) == ((1 << 1) | (1 << 2)); }, 30000));
    EXPECT_FALSE(sim.PrintedLines(2).empty());

    TChildProgram second(ORDERPRINTER_PROGRAM, dir.Path());
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_TRUE(first.Alive());

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_TRUE(WaitFor([&] { return Holder(1) == 0 && Holder(2) == 0; }));
    EXPECT_NE(ReadFileBytes(dir.File("orderprinter.log")).find("orderprinter v3.0.1 running"), std::string::npos);
}

} // namespace
