#include "tools/ecrsim/EcrSimulator.h"

#include "common/MerovoMsg.h"
#include "platform/SerialPort.h"
#include "tests/support/StretchedClock.h"
#include "tillserver/ProtConst.h"
#include "tillserver/SimpleComObject.h"
#include "tools/ecrsim/EcrRequests.h"
#include "tools/ecrsim/EcrSimProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/wait.h>

namespace {

TEST(EcrRequests, LayoutsOfTheRequestTypes) {
    EXPECT_EQ(CardPayment("4400123", "12.50", "12.34"), "8;4400123;12.50;12.34;");
    EXPECT_EQ(DiscountRequest("4400123", "", ""), "D;4400123;;;");
    EXPECT_EQ(SaleLine("0", "15", "2.40", "1.000"), "0;15;2.40;1.000;");
    EXPECT_EQ(ItemRequest("7", "3800123456789", "", "1"), "7;3800123456789;;1;");
    EXPECT_EQ(SurchargeLine("1", "10", "250"), "2;1;10;250;");
    EXPECT_EQ(ReceiptClose("1", {"0", "", "5.00"}), "3;1;0;;5.00;");
    EXPECT_EQ(PrinterAsk("5"), "5;");
    EXPECT_EQ(PrinterAsk("A", "1"), "A;1;");
}

// The simulated registers driven by the server's own line object.
class SimulatorLine : public ::testing::Test {
protected:
    void SetUp() override {
        sim.AddEcr(2);
        sim.Start();
        com.SetPortName(sim.PortName());
        com.SetSpeed(38400);
        com.Open();
    }
    // One OnLine turn: take, answer, free; the reply text.
    std::string Turn() {
        std::string reply;
        EXPECT_EQ(com.TakeEcr(2, reply, 255), lrOk);
        if (reply.size() > 7) {
            EXPECT_EQ(com.SendBlock("OK;"), lrOk);
        }
        com.FreeEcr();
        return reply;
    }

    TEcrSimulator sim;
    TStretchedClock lineClock{kPtyLineStretch};
    TSimpleComObject com{std::make_unique<TSerialPort>(), lineClock};
};

TEST_F(SimulatorLine, TheBlockCounterRunsZeroToNineAndOn) {
    for (int i = 0; i < 11; ++i)
        sim.QueueRequest(2, SaleLine("0", "1", "1.00", "1"));
    std::vector<std::string> counters;
    for (int i = 0; i < 11; ++i)
        counters.push_back(GetField(Turn(), 2));
    EXPECT_EQ(counters,
              (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}));
    EXPECT_EQ(Turn(), "100002;"); // nothing queued: the short idle block
}

TEST_F(SimulatorLine, ARepeatedCounterAndABadReplyKeepTheRequest) {
    sim.QueueRequest(2, SaleLine("0", "1", "1.00", "1"));
    sim.QueueRequest(2, SaleLine("0", "2", "1.00", "1"));
    sim.InjectRepeatedCounter(2);
    EXPECT_EQ(Turn(), "100002;0;0;1;1.00;1;");
    EXPECT_EQ(Turn(), "100002;0;0;2;1.00;1;");

    sim.QueueRequest(2, SaleLine("0", "3", "1.00", "1"));
    sim.InjectBadCrc(2, 1);
    std::string reply;
    EXPECT_EQ(com.TakeEcr(2, reply, 255), lrBadCrc); // no ACK: not delivered
    com.FreeEcr();
    EXPECT_EQ(Turn(), "100002;1;0;3;1.00;1;");
    EXPECT_EQ(sim.BlockCounter(2), 2);
}

TEST_F(SimulatorLine, ASilentRegisterAnswersNothing) {
    sim.SetSilent(2, true);
    std::string reply;
    EXPECT_EQ(com.TakeEcr(2, reply, 255), lrTimeOut);
    sim.SetSilent(2, false);
    EXPECT_EQ(com.TakeEcr(2, reply, 255), lrOk);
    EXPECT_EQ(sim.Stats(2).Takes, 2);
    EXPECT_EQ(sim.Stats(2).Replies, 1);
}

TEST_F(SimulatorLine, CapturesTheServersBytes) {
    sim.SetCapture(true);
    com.SetSpeed(14400);
    com.FreeEcr();
    std::string reply;
    com.TakeEcr(2, reply, 255);
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.Captured().size() >= 11 + 4 + 2; }));
    EXPECT_EQ(sim.Captured(), FreeFrame(4) + TakeFrame(2) + std::string("\xff\x06", 2));
}

// Every turn takes at least the character times of its bytes, at each speed;
// how close it comes to them is a figure of bench/serial_bench.cpp.
TEST(EcrSimulator, WireTimeHoldsEveryByteForItsCharacterTime) {
    for (std::uint32_t baud : {4800u, 9600u}) {
        SCOPED_TRACE(baud);
        TEcrSimulator sim;
        sim.AddEcr(2);
        sim.SetLine(baud, true);
        sim.Start();
        TSimpleComObject com;
        com.SetPortName(sim.PortName());
        com.SetSpeed(baud);
        com.Open();
        // Take (4 bytes) and reply (LF, 7 data, CR, 2 CRC), 10 bits a byte.
        const auto expected = std::chrono::microseconds(15 * 10000000LL / baud);
        for (int turn = 0; turn < 5; ++turn) {
            std::string reply;
            const auto start = std::chrono::steady_clock::now();
            int result = com.TakeEcr(2, reply, 255);
            // On a busy machine the register's thread may miss the take's
            // window; its reply still comes, and later.
            if (result == lrTimeOut) result = com.GetBlock(reply, 255, 5000);
            ASSERT_EQ(result, lrOk) << "turn " << turn;
            EXPECT_GE(std::chrono::steady_clock::now() - start, expected) << "turn " << turn;
            com.FreeEcr();
        }
    }
}

TEST(EcrSimProgram, AnswersOnItsPortAndTakesCommands) {
    TEcrSimProcess program(ECRSIM_PROGRAM, {"--baud", "38400", "3", "5:4711"});
    TSimpleComObject com;
    com.SetPortName(program.Port());
    com.SetSpeed(38400);
    com.Open();
    std::string reply;
    EXPECT_EQ(com.TakeEcr(5, reply, 255), lrOk);
    EXPECT_EQ(reply, "4711;");
    com.FreeEcr();

    program.Send("request 3 " + CardPayment("4400123", "2.00", ""));
    EXPECT_EQ(program.ReadLine(), "OK");
    EXPECT_EQ(com.TakeEcr(3, reply, 255), lrOk);
    EXPECT_EQ(reply, "100003;0;8;4400123;2.00;;");
    EXPECT_EQ(com.SendBlock("C;OK;"), lrOk);
    com.FreeEcr();
    EXPECT_EQ(program.ReadLine(), "BLOCK 3 ANSWER C;OK;");
    program.Send("stats 3");
    EXPECT_EQ(program.ReadLine().rfind("STATS 3 takes=1 replies=1 delivered=1 blocks=1", 0), 0u);
    program.Send("bogus 3");
    EXPECT_EQ(program.ReadLine(), "ERROR bogus 3");
    int status = program.Quit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
