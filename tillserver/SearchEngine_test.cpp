#include "tillserver/SearchEngine.h"

#include "platform/SerialPort.h"
#include "tests/support/StretchedClock.h"
#include "tests/support/WaitFor.h"
#include "tillserver/SimpleComObject.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The engine on its own line object against simulated registers: ECR 2
// answers at 4800 baud only, ECR 4 (an OnLine register) at 9600 only.
class Search : public ::testing::Test {
protected:
    void SetUp() override {
        sim.AddEcr(2, "222222");
        sim.SetEcrSpeed(2, 4800);
        sim.AddEcr(4, "444444");
        sim.SetEcrSpeed(4, 9600);
        sim.SetIdleReply(4, "444444;OnLine;");
        sim.Start();
        com.SetPortName(sim.PortName());
        engine.SetComObject(&com);
        engine.SetFromEcr(1);
        engine.SetToEcr(4);
        engine.SetShowCount(10);
        engine.SetSpeeds({"4800", "9600"});
        engine.SetNotify([this] { ++notified; });
    }
    std::vector<std::string> TakeLines() {
        std::vector<std::string> lines;
        std::string line;
        while (engine.TakeLogLine(line))
            lines.push_back(line);
        return lines;
    }

    TEcrSimulator sim;
    TStretchedClock lineClock{kPtyLineStretch};
    TSimpleComObject com{std::make_unique<TSerialPort>(), lineClock};
    TSearchEngine engine;
    std::atomic<int> notified{0};
};

TEST_F(Search, FindsRegistersAtTwoSpeedsAndProbesSpeedAfterSpeed) {
    engine.StartScan();
    EXPECT_TRUE(engine.Scanning());
    ASSERT_TRUE(WaitFor([&] { return notified >= 10; }, 30000)) << "ten probes were never logged";
    engine.StopScan();
    EXPECT_FALSE(engine.Scanning());
    EXPECT_FALSE(com.IsOpen());

    TFoundEcr two = engine.Found(2);
    EXPECT_EQ(two.Speed, 4800);
    EXPECT_EQ(two.Mode, "InLine");
    EXPECT_EQ(two.SerialNo, "222222");
    TFoundEcr four = engine.Found(4);
    EXPECT_EQ(four.Speed, 9600);
    EXPECT_EQ(four.Mode, "OnLine");
    EXPECT_EQ(four.SerialNo, "444444");
    EXPECT_EQ(engine.Found(1).Countdown, 0);

    std::vector<std::string> lines = TakeLines();
    ASSERT_GE(lines.size(), 10u);
    const std::vector<std::string> first{
        "Testing for ECR 1 at speed 4800 ... None", "Testing for ECR 2 at speed 4800 ... InLine",
        "Testing for ECR 3 at speed 4800 ... None", "Testing for ECR 4 at speed 4800 ... None",
        "Testing for ECR 1 at speed 9600 ... None", "Testing for ECR 2 at speed 9600 ... None",
        "Testing for ECR 3 at speed 9600 ... None", "Testing for ECR 4 at speed 9600 ... OnLine",
        "Testing for ECR 1 at speed 4800 ... None", "Testing for ECR 2 at speed 4800 ... InLine",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 10), first);
}

TEST_F(Search, ARegisterStaysListedForItsShowCountOfRefreshes) {
    engine.SetShowCount(3);
    engine.StartScan();
    ASSERT_TRUE(WaitFor([&] { return engine.Found(4).Countdown > 0; }, 30000))
        << "ECR 4 was never found";
    engine.StopScan();
    std::vector<int> shown;
    for (int refresh = 0; refresh < 4; ++refresh) {
        std::vector<TFoundRow> rows = engine.TakeFoundForDisplay();
        shown.push_back(static_cast<int>(rows.size()));
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_LT(rows[i - 1].Ecr, rows[i].Ecr);
    }
    // ECR 2 and 4 for three refreshes (ECR 2 was found first, so it may
    // already be one down), then nothing.
    EXPECT_EQ(shown.back(), 0);
    EXPECT_EQ(shown[0], 2);
}

TEST_F(Search, ParametersAreRefusedWhileScanningAndAStoppedScanStartsAgain) {
    engine.StartScan();
    EXPECT_THROW(engine.SetFromEcr(2), ESearchError);
    try {
        engine.SetSpeeds({"1200"});
    } catch (const ESearchError& e) {
        EXPECT_STREQ(e.what(), "Scan is running !");
    }
    engine.StopScan();
    TakeLines();
    engine.SetFromEcr(2);
    engine.SetToEcr(2);
    engine.SetSpeeds({"4800"});
    notified = 0;
    engine.StartScan();
    ASSERT_TRUE(WaitFor([&] { return notified >= 2; }, 30000)) << "two probes were never logged";
    engine.StopScan();
    for (const std::string& line : TakeLines())
        EXPECT_EQ(line, "Testing for ECR 2 at speed 4800 ... InLine");
}

TEST_F(Search, APortThatWillNotOpenLeavesTheEngineIdle) {
    com.SetPortName("/dev/no-such-port");
    try {
        engine.StartScan();
        FAIL() << "no failure";
    } catch (const ECommError& e) {
        EXPECT_STREQ(e.what(), "Unable to open port /dev/no-such-port!");
    }
    EXPECT_FALSE(engine.Scanning());
    engine.SetFromEcr(3); // idle: parameters are taken
}

TEST_F(Search, AFailedThreadReportsStopsWithoutHangingAndCanStartAgain) {
    engine.SetSpeeds({"4800", "fast"});
    engine.StartScan();
    ASSERT_TRUE(WaitFor([&] { return engine.Failed(); }, 30000)) << "the scan never failed";
    EXPECT_FALSE(engine.Scanning());
    engine.StopScan(); // returns: the thread has ended
    std::vector<std::string> lines = TakeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Exception !\r\n'fast' is not a valid speed");
    EXPECT_EQ(engine.FailureText(), "'fast' is not a valid speed");

    engine.SetSpeeds({"4800"});
    notified = 0;
    engine.StartScan();
    EXPECT_FALSE(engine.Failed());
    ASSERT_TRUE(WaitFor([&] { return notified >= 4; }, 30000)) << "four probes were never logged";
    engine.StopScan();
}

TEST(SearchLog, KeepsAtMostOneHundredAndOneLines) {
    TSearchEngine engine;
    for (int i = 1; i <= 150; ++i)
        engine.PostLogLine(std::to_string(i));
    std::vector<std::string> lines;
    std::string line;
    while (engine.TakeLogLine(line))
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines.front(), "50");
    EXPECT_EQ(lines.back(), "150");
}

} // namespace
