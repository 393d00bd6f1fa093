// The orderprinter program itself, headless, as scripts/run starts it: its
// files in a folder of its own, the real server engine in this process on
// simulated printers, the real database. It takes its printers after the
// start delays and prints an order; a second copy ends at once; a
// termination signal ends it through its close, which gives the printers
// back. Stopped or killed while a ticket prints, it prints every line of
// the order after its next start.
#include "orderprinter/testing/OPrnFixture.h"
#include "tests/support/ChildProgram.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>

#include <algorithm>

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
    // It says why it ended.
    EXPECT_NE(ReadFileBytes(dir.File("orderprinter.log")).find("Another copy of the program holds " + dir.File("orderprinter.STG")),
              std::string::npos);
    EXPECT_TRUE(first.Alive());

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_TRUE(WaitFor([&] { return Holder(1) == 0 && Holder(2) == 0; }));
    EXPECT_NE(ReadFileBytes(dir.File("orderprinter.log")).find("orderprinter v3.0.1 running"), std::string::npos);
}

bool HasLineWith(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// 2 x SOUP for the kitchen (printer 6) and a COFFEE for the bar (printer 7);
// the program stopped the moment printer 6 printed the ticket's head.
TEST_F(OrderPrinterProgram, StoppedWhileATicketPrintsEveryLineReachesItsPrinterAfterTheNextStart) {
    for (int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(sig == SIGKILL ? "SIGKILL" : "SIGTERM");
        data.Reset();
        sim.ClearHistory();
        Config({6, 7}, {3});
        ASSERT_TRUE(config->Store.Save());
        config.reset();
        for (int n : {6, 7})
            sim.SetAskPolicy(n, TAskPolicy::SellPrint);

        std::atomic<pid_t> victim{0};
        sim.SetOnBlock([&](int ecr, const TSimBlock& block) {
            if (ecr != 6 || block.Text.find("* * * *") == std::string::npos) return;
            const pid_t pid = victim.exchange(0);
            if (pid > 0) kill(pid, sig);
        });
        int order = 0;
        {
            TChildProgram first(ORDERPRINTER_PROGRAM, dir.Path());
            ASSERT_TRUE(WaitFor([&] { return Holder(6) != 0 && Holder(7) != 0; }, 30000));
            victim = first.Pid();
            order = data.AddOrder(3, {{601, 2}, {701, 1}});
            EXPECT_EQ(first.Wait(30000), sig == SIGKILL ? 128 + SIGKILL : 0);
        }
        sim.SetOnBlock(nullptr);
        ASSERT_TRUE(WaitFor([&] { return Holder(6) == 0 && Holder(7) == 0; }));
        EXPECT_FALSE(sim.PrintedLines(6).empty());
        EXPECT_FALSE(HasLineWith(sim.PrintedLines(6), "ITEM 6.1"));
        EXPECT_EQ(data.HeadBits(true, order) & (1 << 6), 0);
        if (sig == SIGTERM) {
            EXPECT_NE(ReadFileBytes(dir.File("orderprinter.log")).find("was cut short by the stop"),
                      std::string::npos);
        }

        TChildProgram again(ORDERPRINTER_PROGRAM, dir.Path());
        EXPECT_TRUE(WaitFor([&] { return data.HeadBits(true, order) == ((1 << 6) | (1 << 7)); }, 60000))
            << data.HeadBits(true, order);
        EXPECT_TRUE(HasLineWith(sim.PrintedLines(6), "ITEM 6.1"));
        EXPECT_TRUE(HasLineWith(sim.PrintedLines(7), "ITEM 7.1"));
        EXPECT_EQ(data.MarkedLines(true, order), 2);
        again.Signal(SIGTERM);
        EXPECT_EQ(again.Wait(), 0);
        ASSERT_TRUE(WaitFor([&] { return Holder(6) == 0 && Holder(7) == 0; }));
    }
}

} // namespace
