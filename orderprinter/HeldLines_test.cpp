// Another program holds the lines of a ticket that just printed (an export
// marking them): the service, on the real server engine and a simulated
// printer, waits for the lock without stopping its event loop or spinning,
// says so once in its log, and once the lock goes writes the marks and
// prints the next ticket; the printed one is not printed again.
#include "orderprinter/OrderPrinter.h"

#include "orderprinter/testing/OPrnFixture.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

using HeldLines = TOPrnFixture;

int Count(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
    }));
}

int Totals(const std::vector<TSimPrinted>& printed) {
    return static_cast<int>(
        std::count_if(printed.begin(), printed.end(), [](const TSimPrinted& r) { return r.Kind == 'E'; }));
}

TEST_F(HeldLines, ALockOnAPrintedTicketsLinesMakesItsDepartmentWaitWithoutHoldingTheProgram) {
    sim.SetAskPolicy(1, TAskPolicy::SellPrint);
    // The printer holds its answers once the ticket's head reached it, so
    // that the lock can be taken while the ticket prints.
    std::atomic<bool> headPrinted{false};
    sim.SetOnBlock([&](int ecr, const TSimBlock& block) {
        if (ecr != 1 || headPrinted || block.Text.find("* * * *") == std::string::npos) return;
        sim.SetSilent(1, true);
        headPrinted = true;
    });
    Start({1}, {10});
    ASSERT_TRUE(WaitRunning());
    const int first = data.AddOrder(10, {{101, 1.0}});
    ASSERT_TRUE(WaitFor([&] { return headPrinted.load(); }, 30000));

    TOrderLinesHeld holding(SharedTestDatabase(), first);
    sim.SetOnBlock(nullptr);
    sim.SetSilent(1, false);
    ASSERT_TRUE(WaitFor([&] { return Totals(sim.Printed(1)) == 1; }, 30000));
    ASSERT_TRUE(WaitFor([&] { return log.Has("EXCEPTION in MarkOrderAsProcessed"); }, 10000));
    const int second = data.AddOrder(10, {{102, 1.0}});

    // Four seconds of the lock: a timer of 50 ms keeps firing all along.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    QElapsedTimer held;
    held.start();
    WaitFor([&] { return held.elapsed() >= 4000; }, 10000);
    timer.stop();
    EXPECT_GE(ticks, 20) << "the event loop was held up";
    EXPECT_EQ(log.Count("Prn:1 waits"), 1) << log.Text();
    EXPECT_EQ(log.Count("EXCEPTION in MarkOrderAsProcessed"), 1) << log.Text();
    EXPECT_EQ(Count(sim.PrintedLines(1), "ITEM 1.2"), 0); // nothing new while it waits
    EXPECT_EQ(data.MarkedLines(true, first), 0);

    holding.Release();
    ASSERT_TRUE(WaitFor([&] { return data.HeadBits(true, second) == 0x2; }, 30000)) << log.Text();
    EXPECT_EQ(data.MarkedLines(true, first), 1);
    EXPECT_EQ(data.HeadBits(true, first), 0x2);
    EXPECT_EQ(Count(sim.PrintedLines(1), "ITEM 1.1"), 1);
    EXPECT_EQ(Count(sim.PrintedLines(1), "ITEM 1.2"), 1);
    EXPECT_EQ(Totals(sim.Printed(1)), 2);
    EXPECT_EQ(log.Count("Prn:1 waits"), 1);
    EXPECT_EQ(log.Count("Prn:1 goes on"), 1) << log.Text();
}

} // namespace
