#include "tillserver/TestEngine.h"

#include "platform/SerialPort.h"
#include "tests/support/StretchedClock.h"
#include "tests/support/WaitFor.h"
#include "tillserver/SimpleComObject.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <gtest/gtest.h>

namespace {

class LineTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim.AddEcr(3);
        sim.Start();
        com.SetPortName(sim.PortName());
        com.SetSpeed(38400);
    }
    TEcrSimulator sim;
    TStretchedClock lineClock{kPtyLineStretch};
    TSimpleComObject com{std::make_unique<TSerialPort>(), lineClock};
};

TEST_F(LineTest, AnAnsweringRegisterCountsEveryBlockReceived) {
    TTestEngine engine(com, 3);
    engine.Start();
    EXPECT_TRUE(engine.Running());
    ASSERT_TRUE(WaitFor([&] { return engine.SentCount >= 20; }, 30000))
        << "twenty takes were never sent";
    sim.InjectBadCrc(3, 2);
    ASSERT_TRUE(WaitFor([&] { return engine.CrcErrorCount >= 2; }, 30000))
        << "the two bad replies were never counted";
    engine.Stop();
    EXPECT_FALSE(com.IsOpen());
    EXPECT_EQ(engine.SentCount, engine.ReceivedCount + engine.CrcErrorCount);
    EXPECT_EQ(engine.CrcErrorCount, 2);
    EXPECT_EQ(engine.TimeoutCount, 0);
    EXPECT_EQ(engine.ByteTimeoutCount, 0);
}

TEST_F(LineTest, AMissingRegisterCountsSentBlocksAndTimeoutsAlike) {
    TTestEngine engine(com, 42);
    engine.Start();
    ASSERT_TRUE(WaitFor([&] { return engine.SentCount >= 5; }, 30000))
        << "five takes were never sent";
    engine.Stop();
    EXPECT_EQ(engine.SentCount, engine.TimeoutCount);
    EXPECT_EQ(engine.ReceivedCount + engine.CrcErrorCount + engine.ByteTimeoutCount, 0);
    EXPECT_FALSE(engine.Failed());
}

TEST_F(LineTest, APortThatWillNotOpenRaisesAndNothingRuns) {
    com.SetPortName("/dev/no-such-port");
    TTestEngine engine(com, 3);
    EXPECT_THROW(engine.Start(), ECommError);
    EXPECT_FALSE(engine.Running());
    EXPECT_EQ(engine.SentCount, 0);
}

TEST_F(LineTest, ALineClosedUnderTheTestEndsItWithItsReason) {
    TTestEngine engine(com, 3);
    engine.Start();
    ASSERT_TRUE(WaitFor([&] { return engine.SentCount >= 2; }, 30000))
        << "two takes were never sent";
    com.Close();
    ASSERT_TRUE(WaitFor([&] { return !engine.Running(); }, 30000))
        << "the test never ended with its line";
    EXPECT_TRUE(engine.Failed());
    EXPECT_EQ(engine.FailureText(), "Port not open " + sim.PortName() + "!");
}

} // namespace
