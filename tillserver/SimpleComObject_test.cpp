#include "tillserver/SimpleComObject.h"

#include "common/LogFile.h"
#include "platform/SerialPort.h"
#include "tests/support/FakeSerialDevice.h"
#include "tests/support/StretchedClock.h"
#include "tests/support/WaitFor.h"
#include "tillserver/ProtConst.h"
#include "tillserver/testing/LogCapture.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

const std::string kAckFrame("\xff\x06", 2);
const std::string kNakFrame("\xff\x15", 2);

std::string BadFrame(const std::string& data) {
    std::string frame = BlockFrame(data, 0);
    frame.back() = static_cast<char>(frame.back() ^ 1);
    return frame;
}

TEST(BasicComObject, ByteTimeAndTransmitTime) {
    TFakeClock clock;
    TSimpleComObject com(std::make_unique<TFakeSerialDevice>(clock), clock);
    com.SetSpeed(4800);
    EXPECT_EQ(com.ByteTime(), 20833u);
    EXPECT_EQ(com.TransmitTime(4), 9u);
    com.SetSpeed(9600);
    EXPECT_EQ(com.ByteTime(), 10416u);
    EXPECT_EQ(com.TransmitTime(21), 22u);
    EXPECT_EQ(com.TransmitTime(0), 0u);
}

// The line object over a scripted line on a fake clock at 9600 baud.
class ComOnFakeLine : public ::testing::Test {
protected:
    void SetUp() override {
        auto device = std::make_unique<TFakeSerialDevice>(clock);
        line = device.get();
        com = std::make_unique<TSimpleComObject>(std::move(device), clock);
        com->SetPortName("/dev/fake");
        com->SetSpeed(9600);
        com->Open();
        line->ClearWrites();
    }
    // Milliseconds of the fake clock since the start of the last write.
    std::int64_t SinceLastWrite() const { return clock.NowMs() - com->LastWriteTick(); }

    TFakeClock clock;
    TFakeSerialDevice* line = nullptr;
    std::unique_ptr<TSimpleComObject> com;
};

TEST_F(ComOnFakeLine, TakeAcknowledgesAGoodReply) {
    line->Arrive(BlockFrame("100007;", 0), 6, 1);
    std::string reply;
    EXPECT_EQ(com->TakeEcr(7, reply, 255), lrOk);
    EXPECT_EQ(reply, "100007;");
    ASSERT_EQ(line->Writes().size(), 2u);
    EXPECT_EQ(line->Writes()[0].Bytes, TakeFrame(7));
    EXPECT_EQ(line->Writes()[1].Bytes, kAckFrame);
}

TEST_F(ComOnFakeLine, TakeOutcomes) {
    struct {
        const char* name;
        std::string arriving;
        std::int64_t afterMs, gapMs;
        int result;
        std::string reply;
        std::size_t maxLen;
        std::size_t writes; // the take, and an ACK for a good reply only
        std::int64_t endsBy;
    } rows[] = {
        {"bad CRC: no NAK", BadFrame("100007;"), 6, 0, lrBadCrc, "", 255, 1, 7},
        {"silent: transmit time + 50 ms", "", 0, 0, lrTimeOut, "", 255, 1, 5 + 50 + 10},
        {"stopped in the middle", BlockFrame("100007;", 0).substr(0, 4), 6, 0, lrByteTimeOut, "",
         255, 1, 6 + 100 + 10},
        {"cut to maxLen", BlockFrame("1234567890", 0), 3, 0, lrOk, "12345", 5, 2, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        line->ClearWrites();
        line->Arrive(row.arriving, row.afterMs, row.gapMs);
        std::string reply = "stale";
        EXPECT_EQ(com->TakeEcr(7, reply, row.maxLen), row.result);
        EXPECT_EQ(reply, row.reply);
        EXPECT_EQ(line->Writes().size(), row.writes);
        EXPECT_LE(SinceLastWrite(), row.endsBy);
        if (row.result == lrTimeOut) {
            EXPECT_GT(SinceLastWrite(), com->TransmitTime(4) + 50);
        }
        clock.AdvanceMs(500); // the line is quiet before the next row
    }
}

TEST_F(ComOnFakeLine, TakeDropsWhatArrivedBeforeIt) {
    line->Arrive(BlockFrame("stale;", 0), 0);
    clock.AdvanceMs(5);
    std::string reply;
    EXPECT_EQ(com->TakeEcr(3, reply, 255), lrTimeOut);
}

// After a block that was not the taken register's: the one right behind it
// is taken without ACK; one that starts later than the take's slack is not.
TEST_F(ComOnFakeLine, AFollowingBlockIsTakenWithinTheSlackAndNeverAcknowledged) {
    struct {
        const char* name;
        std::int64_t afterMs;
        int result;
        std::string reply;
    } rows[] = {
        {"right behind", 2, lrOk, "100002;"},
        {"at the end of the slack", 49, lrOk, "100002;"},
        {"past the slack", 70, lrTimeOut, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        line->ClearWrites();
        line->Arrive(BlockFrame("100002;", 0), row.afterMs);
        std::string reply = "stale";
        EXPECT_EQ(com->ReceiveFollowing(reply, 255), row.result);
        EXPECT_EQ(reply, row.reply);
        EXPECT_TRUE(line->Writes().empty()) << "no ACK";
        clock.AdvanceMs(500);
    }
}

// The line goes quiet: what still comes is dropped until nothing has come
// for the quiet time; a line that never goes quiet is given up on.
TEST_F(ComOnFakeLine, LettingTheLineGoQuietDropsWhatStillComes) {
    const std::string late = BlockFrame("100001;0;0;7;2.50;1;", 0);
    line->Arrive(late, 20, 1);
    const std::int64_t start = clock.NowMs();
    EXPECT_EQ(com->LetLineGoQuiet(50), late.size());
    EXPECT_GE(clock.NowMs() - start, 20 + static_cast<std::int64_t>(late.size()) + 50 - 1);
    std::string reply;
    EXPECT_EQ(com->TakeEcr(2, reply, 255, false), lrTimeOut) << "nothing of it is left";

    line->Arrive(std::string(5000, '\xfe'), 0, 1);
    const std::int64_t streaming = clock.NowMs();
    EXPECT_GT(com->LetLineGoQuiet(50), 0u);
    EXPECT_LE(clock.NowMs() - streaming, TSimpleComObject::kQuietBoundMs + 20);
    EXPECT_TRUE(line->Writes().size() == 1u) << "only the take";
}

TEST_F(ComOnFakeLine, GetBlockNaksABadBlockAndTakesTheRepeat) {
    line->Arrive(BadFrame("OK;"), 20);
    line->SetResponder([](TFakeSerialDevice& l, const std::string& bytes) {
        if (bytes == kNakFrame) l.Arrive(BlockFrame("OK;", 0), 5);
    });
    std::string data;
    EXPECT_EQ(com->GetBlock(data, 255, 8000), lrOk);
    EXPECT_EQ(data, "OK;");
    ASSERT_EQ(line->Writes().size(), 2u);
    EXPECT_EQ(line->Writes()[0].Bytes, kNakFrame);
    EXPECT_EQ(line->Writes()[1].Bytes, kAckFrame);
}

TEST_F(ComOnFakeLine, GetBlockGivesNakAfterTheEighthNak) {
    line->Arrive(BadFrame("OK;"), 20);
    line->SetResponder([](TFakeSerialDevice& l, const std::string& bytes) {
        if (bytes == kNakFrame) l.Arrive(BadFrame("OK;"), 5);
    });
    std::string data = "x";
    EXPECT_EQ(com->GetBlock(data, 255, 8000), lrNak);
    EXPECT_EQ(data, "");
    EXPECT_EQ(line->AllWritten(), [] {
        std::string eight;
        for (int i = 0; i < 8; ++i)
            eight += kNakFrame;
        return eight;
    }());
}

TEST_F(ComOnFakeLine, GetBlockTimeOuts) {
    std::string data;
    com->FreeEcr(); // the wait counts from the start of the last write
    std::int64_t start = com->LastWriteTick();
    EXPECT_EQ(com->GetBlock(data, 255, 300), lrTimeOut);
    EXPECT_GT(clock.NowMs() - start, 300 + com->LastTransmitTime());
    EXPECT_LE(clock.NowMs() - start, 300 + com->LastTransmitTime() + 10);

    clock.AdvanceMs(1000);
    com->FreeEcr();
    line->Arrive(BadFrame("OK;"), 20); // NAKed, and nothing follows
    EXPECT_EQ(com->GetBlock(data, 255, 300), lrByteTimeOut);
    EXPECT_LE(SinceLastWrite(), com->LastTransmitTime() + 100 + 10);
}

TEST(SimpleComObject, ALineStreamingWithoutCrEndsTheTurnAtTheBlockCap) {
    // A minute of bytes after an LF, never a CR: the turn ends once the block
    // passes the cap (about a second at 9600 baud), not when the stream stops.
    struct {
        const char* Name;
        bool Take;
        int Result;
    } rows[] = {{"GetBlock: NAK, then no new block", false, lrByteTimeOut},
                {"TakeEcr: a bad reply", true, lrBadCrc}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string stream = "\n" + std::string(60000, 'x');
        TFakeClock clock;
        auto device = std::make_unique<TFakeSerialDevice>(clock);
        TFakeSerialDevice& line = *device;
        TSimpleComObject com(std::move(device), clock);
        com.SetPortName("/dev/fake");
        com.SetSpeed(9600);
        com.Open();
        if (!row.Take) com.FreeEcr();
        line.ClearWrites();
        std::int64_t start = clock.NowMs();
        if (row.Take) {
            line.SetResponder([&](TFakeSerialDevice& l, const std::string& bytes) {
                if (bytes[0] == '\x11') l.Arrive(stream, 20, 1); // the reply to the take
            });
        } else {
            line.Arrive(stream, 20, 1);
        }
        std::string data = "old";
        int result = row.Take ? com.TakeEcr(4, data, 255) : com.GetBlock(data, 255, 8000);
        EXPECT_EQ(result, row.Result);
        EXPECT_EQ(data, "");
        EXPECT_LT(clock.NowMs() - start, 5000);
        if (!row.Take) {
            EXPECT_EQ(line.AllWritten(), kNakFrame);
        }
    }
}

TEST_F(ComOnFakeLine, SendBlockOutcomes) {
    struct {
        const char* name;
        int naks;        // NAKs before the ACK; -1: no answer at all
        bool noiseFirst; // other bytes come before the answer
        int result;
        int frames;
    } rows[] = {
        {"ACK", 0, false, lrOk, 1},
        {"three NAKs, then ACK", 3, false, lrOk, 4},
        {"other bytes are ignored", 0, true, lrOk, 1},
        {"the ninth NAK gives NAK", 100, false, lrNak, 9},
        {"silence: transmit time + 200 ms", -1, false, lrTimeOut, 1},
    };
    const std::string frame = BlockFrame("C;Card OK;", PreambleCount(SpeedIndexOf(9600)));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        line->ClearWrites();
        int naks = row.naks;
        line->SetResponder([&](TFakeSerialDevice& l, const std::string& bytes) {
            if (bytes != frame || naks < 0) return;
            std::string answer = row.noiseFirst ? "\x0a\xfe\x11" : "";
            answer += naks-- > 0 ? "\x15" : "\x06";
            l.Arrive(answer, 15);
        });
        EXPECT_EQ(com->SendBlock("C;Card OK;"), row.result);
        EXPECT_EQ(static_cast<int>(line->Writes().size()), row.frames);
        for (const auto& w : line->Writes())
            EXPECT_EQ(w.Bytes, frame);
        if (row.result == lrTimeOut) {
            EXPECT_GT(SinceLastWrite(), com->LastTransmitTime() + 200);
            EXPECT_LE(SinceLastWrite(), com->LastTransmitTime() + 200 + 10);
        }
        clock.AdvanceMs(500);
    }
    line->SetResponder({}); // it refers to this test's locals
}

TEST_F(ComOnFakeLine, AWriteWaitsUntilThePreviousFrameHasLeftTheWire) {
    com->FreeEcr();
    std::string reply;
    com->TakeEcr(7, reply, 255);
    ASSERT_GE(line->Writes().size(), 2u);
    std::int64_t freeUs = 21 * static_cast<std::int64_t>(com->ByteTime()) / 10;
    EXPECT_GE(line->Writes()[1].AtUs - line->Writes()[0].AtUs, freeUs);
    EXPECT_LT(line->Writes()[1].AtUs - line->Writes()[0].AtUs, freeUs + 1000);
    EXPECT_EQ(line->Writes()[0].Bytes, FreeFrame(9));
}

// A read or a write that fails is the port gone (an adapter pulled): it is
// closed and said once; the line then waits as a silent one and writes
// nothing, and the noise thread opens the port again by its name every
// second, sending a free frame first once it opens.
TEST_F(ComOnFakeLine, AFailingPortIsClosedServedAsSilentAndOpenedAgain) {
    struct TCase {
        const char* Name;
        bool FailWrite;
        const char* Said;
    };
    for (const TCase& c : {TCase{"read", false, "is gone: Read error 5! GetBlock (Input/output error)"},
                           TCase{"write", true, "is gone: Write error 5! TakeEcr (Input/output error)"}}) {
        SCOPED_TRACE(c.Name);
        TLogCapture log;
        if (c.FailWrite)
            line->WriteError = EIO;
        else
            line->FailReads(1, EIO);
        std::string reply;
        EXPECT_EQ(com->TakeEcr(7, reply, 255), lrTimeOut);
        EXPECT_TRUE(com->PortAway());
        EXPECT_FALSE(line->IsOpen());
        line->WriteError = 0;
        line->OpenError = ENOENT;
        line->ClearWrites();
        EXPECT_EQ(com->LineTrouble().rfind("the port /dev/fake " + std::string(c.Said), 0), 0u)
            << com->LineTrouble();

        const std::int64_t before = clock.NowMs();
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(com->TakeEcr(7, reply, 255), lrTimeOut);
        EXPECT_EQ(com->SendBlock("x"), lrTimeOut);
        EXPECT_EQ(com->GetBlock(reply, 255, 100), lrTimeOut);
        com->FreeEcr();
        EXPECT_TRUE(line->Writes().empty());
        // Each take waited out its window, as on a silent line: no spinning.
        EXPECT_GE(clock.NowMs() - before,
                  40 * static_cast<std::int64_t>(com->TransmitTime(4) + TSimpleComObject::kTakeReplyMs));
        // The attempts fail while the node is missing; only the first is said.
        ASSERT_TRUE(WaitFor([&] { return log.Has("still fails: Unable to open port /dev/fake! "
                                                 "(No such file or directory)"); }));
        clock.AdvanceMs(1000);
        ASSERT_TRUE(WaitFor([&] { return log.Count("still fails") == 1 && com->PortAway(); }));

        line->OpenError = 0;
        clock.AdvanceMs(1000);
        // Said once the free frame is out.
        ASSERT_TRUE(WaitFor([&] { return log.Has("the port /dev/fake is open again after "); }));
        EXPECT_FALSE(com->PortAway());
        ASSERT_EQ(line->Writes().size(), 1u);
        EXPECT_EQ(line->Writes()[0].Bytes, FreeFrame(9));
        EXPECT_EQ(com->LineTrouble(), "");
        EXPECT_EQ(log.Count(" is gone"), 1);
        // After the free frame's 22 ms on the wire, and the take's.
        line->Arrive(BlockFrame("100007;", 0), 40, 1);
        EXPECT_EQ(com->TakeEcr(7, reply, 255), lrOk);
        EXPECT_EQ(reply, "100007;");
        line->ClearWrites();
        clock.AdvanceMs(TLineWatch::kSteadyMs); // the next failure is a new outage
    }
}

TEST_F(ComOnFakeLine, PortErrors) {
    try {
        com->Open();
        ADD_FAILURE() << "opened twice";
    } catch (const ECommError& e) {
        EXPECT_STREQ(e.what(), "Port /dev/fake already taken!");
    }
    com->Close();
    EXPECT_EQ(line->AllWritten(), FreeFrame(9)); // closing frees the line
    std::string reply;
    try {
        com->TakeEcr(1, reply, 255);
        ADD_FAILURE() << "took on a closed port";
    } catch (const ECommError& e) {
        EXPECT_STREQ(e.what(), "Port not open /dev/fake!");
    }
    EXPECT_THROW(com->FreeEcr(), ECommError);
    EXPECT_THROW(com->SendBlock("x"), ECommError);
    EXPECT_THROW(com->GetBlock(reply, 255, 10), ECommError);

    line->ConfigureError = 22;
    try {
        com->Open();
        ADD_FAILURE() << "opened a port that cannot be configured";
    } catch (const ECommError& e) {
        EXPECT_STREQ(e.what(), "Unable to configure port /dev/fake!");
    }
    EXPECT_FALSE(com->IsOpen());
    EXPECT_FALSE(line->IsOpen());

    TSimpleComObject real;
    real.SetPortName("/nonexistent/tty");
    try {
        real.Open();
        ADD_FAILURE() << "opened a missing device";
    } catch (const ECommError& e) {
        EXPECT_STREQ(e.what(), "Unable to open port /nonexistent/tty!");
    }
}

TEST_F(ComOnFakeLine, SpeedIndexFollowsTheSpeed) {
    EXPECT_EQ(com->SpeedIndex(), SpeedIndexOf(9600));
    com->SetSpeed(14400);
    EXPECT_EQ(line->Baud, 14400u);
    EXPECT_EQ(com->SpeedIndex(), 4);
    line->ClearWrites();
    com->FreeEcr();
    EXPECT_EQ(line->AllWritten(), FreeFrame(4));
    com->SetSpeed(57600);
    EXPECT_EQ(com->SpeedIndex(), -1);
}

TEST(SimpleComObject, TimeOutsHoldWhereA32BitTickWouldWrap) {
    TFakeClock clock((std::int64_t{1} << 32) * 1000 - 20000); // 20 ms before 2^32 ms
    auto device = std::make_unique<TFakeSerialDevice>(clock);
    TFakeSerialDevice* line = device.get();
    TSimpleComObject com(std::move(device), clock);
    com.SetSpeed(9600);
    com.Open();
    std::string reply;
    EXPECT_EQ(com.TakeEcr(4, reply, 255), lrTimeOut);
    EXPECT_GT(clock.NowMs() - com.LastWriteTick(), com.TransmitTime(4) + 50);
    EXPECT_LE(clock.NowMs() - com.LastWriteTick(), com.TransmitTime(4) + 60);
    line->Arrive(BlockFrame("100004;", 0), 30, 1);
    EXPECT_EQ(com.TakeEcr(4, reply, 255), lrOk);
    EXPECT_GT(clock.NowMs(), std::int64_t{1} << 32);
}

// --- Over a pseudo-terminal against the simulated registers ---------------------

class ComOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        sim.AddEcr(7);
        sim.AddEcr(12, "4711");
        sim.Start();
        com.SetPortName(sim.PortName());
        com.SetSpeed(38400);
        com.Open();
    }

    TEcrSimulator sim;
    TStretchedClock lineClock{kPtyLineStretch};
    TSimpleComObject com{std::make_unique<TSerialPort>(), lineClock};
};

TEST_F(ComOnPty, TakesPresentAndAbsentRegisters) {
    std::string reply;
    EXPECT_EQ(com.TakeEcr(7, reply, 255), lrOk);
    EXPECT_EQ(reply, "100007;");
    EXPECT_TRUE(sim.WaitUntil([&] { return sim.Stats(7).AcksReceived == 1; }));
    com.FreeEcr();
    EXPECT_EQ(com.TakeEcr(12, reply, 255), lrOk);
    EXPECT_EQ(reply, "4711;");
    com.FreeEcr();
    EXPECT_EQ(com.TakeEcr(8, reply, 255), lrTimeOut);
    EXPECT_EQ(reply, "");
    EXPECT_TRUE(sim.WaitUntil([&] { return sim.Frees() == 2; }));
    EXPECT_EQ(sim.Takes(), (std::vector<int>{7, 12, 8}));
}

TEST_F(ComOnPty, OnLineRequestAndAnswer) {
    sim.QueueRequest(7, "8;4400123;12.50;;");
    std::string reply;
    ASSERT_EQ(com.TakeEcr(7, reply, 255), lrOk);
    EXPECT_EQ(reply, "100007;0;8;4400123;12.50;;");
    EXPECT_EQ(com.SendBlock("C;PAID;"), lrOk);
    com.FreeEcr();
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.Stats(7).Frees == 1; }));
    ASSERT_EQ(sim.Received(7).size(), 1u);
    EXPECT_EQ(sim.Received(7)[0].Text, "C;PAID;");
    EXPECT_FALSE(sim.Received(7)[0].Command);
    EXPECT_EQ(sim.BlockCounter(7), 1);
}

TEST_F(ComOnPty, SendBlockAgainstRefusingAndSilentRegisters) {
    std::string reply;
    struct {
        const char* name;
        void (TEcrSimulator::*fault)(int, int);
        int count;
        int result;
    } rows[] = {
        {"three NAKs", &TEcrSimulator::InjectNaks, 3, lrOk},
        {"nine NAKs", &TEcrSimulator::InjectNaks, 9, lrNak},
        {"no ACK", &TEcrSimulator::InjectNoAck, 1, lrTimeOut},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sim.QueueRequest(7, "D;4400123;10.00;;");
        ASSERT_EQ(com.TakeEcr(7, reply, 255), lrOk);
        (sim.*row.fault)(7, row.count);
        EXPECT_EQ(com.SendBlock("C;5.00;"), row.result);
        com.FreeEcr();
        sim.WaitUntil([&] { return sim.Stats(7).Frees > 0; });
        sim.ClearHistory();
    }
}

TEST_F(ComOnPty, InLineCommandAndReplyWithRepeats) {
    std::string reply;
    ASSERT_EQ(com.TakeEcr(12, reply, 255), lrOk);
    sim.SetInLineReply(12, "R;1;2;");
    sim.InjectBadCrc(12, 1);
    ASSERT_EQ(com.SendBlock("R12"), lrOk);
    EXPECT_EQ(com.GetBlock(reply, 255, 8000), lrOk);
    EXPECT_EQ(reply, "R;1;2;");
    EXPECT_TRUE(sim.WaitUntil([&] { return sim.Stats(12).AcksReceived == 2; }));
    EXPECT_EQ(sim.Stats(12).NaksReceived, 1);
    com.FreeEcr();

    ASSERT_EQ(com.TakeEcr(12, reply, 255), lrOk);
    sim.ClearHistory();
    sim.InjectBadCrc(12, 9);
    ASSERT_EQ(com.SendBlock("R12"), lrOk);
    EXPECT_EQ(com.GetBlock(reply, 255, 8000), lrNak);
    // The first reply and a repeat after each of the eight NAKs.
    EXPECT_TRUE(sim.WaitUntil([&] { return sim.Stats(12).InLineReplies == 9; }));
    EXPECT_EQ(sim.Stats(12).NaksReceived, 8);
}

TEST_F(ComOnPty, BrokenRepliesOfARegister) {
    std::string reply;
    sim.InjectLfInData(7);
    EXPECT_EQ(com.TakeEcr(7, reply, 255), lrOk);
    EXPECT_EQ(reply, "100007;");
    com.FreeEcr();
    sim.InjectBadCrc(7, 1);
    EXPECT_EQ(com.TakeEcr(7, reply, 255), lrBadCrc);
    com.FreeEcr();
    sim.InjectGap(7, 200 * kPtyLineStretch); // more than the 100 ms byte time-out
    EXPECT_EQ(com.TakeEcr(7, reply, 255), lrByteTimeOut);
}

TEST_F(ComOnPty, NoiseFillsAnIdleLineOnlyWhileResumed) {
    EXPECT_FALSE(com.NoiseRunning());
    com.ResumeNoise();
    EXPECT_TRUE(com.NoiseRunning());
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.NoiseBytes() >= 4; }, 20000));
    // The first pair goes at once (the line was never written); the second
    // only after 330 ms of idle line on the line's clock.
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(330 * kPtyLineStretch));
    com.PauseNoise();
    EXPECT_FALSE(com.NoiseRunning());
    int after = sim.NoiseBytes();
    std::string reply;
    EXPECT_EQ(com.TakeEcr(7, reply, 255), lrOk); // a frame goes through after the pause
    EXPECT_LE(sim.NoiseBytes(), after + 2);
}

} // namespace
