#include "tillserver/PolObj.h"

#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/SerialPort.h"
#include "tests/support/StretchedClock.h"
#include "tests/support/WaitFor.h"
#include "tillserver/ProtConst.h"
#include "tillserver/SimpleComObject.h"
#include "tillserver/testing/LogCapture.h"
#include "tools/ecrsim/EcrRequests.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>

namespace {

// What the callbacks saw, in order, as "Name ecr err text".
class TEventLog {
public:
    void Add(const std::string& name, int ecr, int err, const std::string& text = {}) {
        std::lock_guard guard(lock_);
        events_.push_back(name + " " + std::to_string(ecr) + " " + std::to_string(err) +
                          (text.empty() ? "" : " " + text));
    }
    std::vector<std::string> Events() const {
        std::lock_guard guard(lock_);
        return events_;
    }
    int Count(const std::string& prefix) const {
        std::lock_guard guard(lock_);
        int n = 0;
        for (const auto& e : events_)
            if (e.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    bool WaitCount(const std::string& prefix, int n, int ms = 5000) const {
        return WaitFor([&] { return Count(prefix) >= n; }, ms);
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> events_;
};

// The polling thread on a pseudo-terminal against simulated registers, at
// 38400 baud without wire time; the answer and reply waits are shortened.
class PollingOverPty : public ::testing::Test {
protected:
    void SetUp() override {
        for (int ecr : {1, 3, 4, 5, 6, 9})
            sim.AddEcr(ecr);
        sim.Start();
        com.SetPortName(sim.PortName());
        com.SetSpeed(38400);
        com.Open();
        poll.SetCom(&com);
        poll.SetWaitTimes(300, 200); // the reply wait on the line's stretched clock
        poll.SetOnRequest([this](int ecr, int err, const std::string& text) {
            events.Add("Request", ecr, err, text);
        });
        poll.SetOnAnswerTimeout([this](int ecr) { events.Add("AnswerTimeout", ecr, 0); });
        poll.SetOnAnswerSent([this](int ecr, int err) { events.Add("AnswerSent", ecr, err); });
        poll.SetOnInLinePoll([this](int ecr, int err, const std::string& text) {
            events.Add("InLinePoll", ecr, err, text);
            if (ecr == commandEcr)
                poll.SetBlock(command);
            else
                poll.Release();
        });
        poll.SetOnCommandSent([this](int ecr, int err) { events.Add("CommandSent", ecr, err); });
        poll.SetOnCommandReply([this](int ecr, int err, const std::string& text) {
            events.Add("CommandReply", ecr, err, text);
            poll.Release();
        });
    }

    // The takes seen on the line from the index `from` on.
    std::vector<int> TakesFrom(std::size_t from) const {
        auto all = sim.Takes();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }

    TLogCapture log;
    TEcrSimulator sim;
    TStretchedClock lineClock{kPtyLineStretch};
    TSimpleComObject com{std::make_unique<TSerialPort>(), lineClock};
    TEventLog events;
    int commandEcr = 0;
    std::string command;
    TPolThread poll; // last: ends first, and closes the line
};

TEST_F(PollingOverPty, ServesTheSortedListRoundRobinAsEcrsComeAndGo) {
    for (int ecr : {5, 3, 9, 3})
        poll.AddEcr(ecr);
    EXPECT_EQ(poll.PollList(), (std::vector<int>{3, 5, 9}));
    poll.Start();
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.Takes().size() >= 6; }));
    std::vector<int> first = TakesFrom(0);
    first.resize(6);
    EXPECT_EQ(first, (std::vector<int>{3, 5, 9, 3, 5, 9}));
    // Every good take is followed by a free frame before the next take.
    EXPECT_GE(sim.Frees() + 1, static_cast<int>(sim.Takes().size()));

    poll.RemoveEcr(5);
    poll.AddEcr(1);
    poll.RemoveEcr(7); // absent: nothing happens
    EXPECT_EQ(poll.PollList(), (std::vector<int>{1, 3, 9}));
    std::size_t mark = sim.Takes().size() + 1; // the turn under way may still be 5
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.Takes().size() >= mark + 6; }));
    std::vector<int> after = TakesFrom(mark);
    after.resize(6);
    for (std::size_t i = 3; i < 6; ++i)
        EXPECT_EQ(after[i], after[i - 3]) << i;
    std::vector<int> cycle(after.begin(), after.begin() + 3);
    std::sort(cycle.begin(), cycle.end());
    EXPECT_EQ(cycle, (std::vector<int>{1, 3, 9}));
}

TEST_F(PollingOverPty, WaitsWithAnEmptyListAndWakesForEveryAddedEcr) {
    poll.Start();
    ASSERT_TRUE(WaitFor([&] { return poll.Suspended(); }));
    EXPECT_TRUE(sim.Takes().empty());
    // Add and empty again many times: no wake-up may be lost, or an ECR
    // would stay unpolled.
    for (int round = 0; round < 30; ++round) {
        std::size_t before = sim.Takes().size();
        poll.AddEcr(3);
        ASSERT_TRUE(sim.WaitUntil([&] { return sim.Takes().size() > before; })) << round;
        poll.ClearList();
        ASSERT_TRUE(WaitFor([&] { return poll.Suspended(); })) << round;
    }
    std::size_t quiet = sim.Takes().size();
    EXPECT_FALSE(sim.WaitUntil([&] { return sim.Takes().size() > quiet; }, 150));
}

TEST(PolThread, EcrNumbersOutsideTheRangeAreRefused) {
    TPolThread poll;
    struct {
        int n;
        const char* text;
    } rows[] = {{0, "0is NOT valid ECR logical number !"},
                {100, "100is NOT valid ECR logical number !"},
                {-3, "-3is NOT valid ECR logical number !"}};
    for (const auto& row : rows) {
        try {
            poll.AddEcr(row.n);
            ADD_FAILURE() << row.n;
        } catch (const ERangeError& e) {
            EXPECT_STREQ(e.what(), row.text);
        }
        EXPECT_THROW(poll.RemoveEcr(row.n), ERangeError);
    }
    for (int n = 99; n >= 1; --n)
        poll.AddEcr(n);
    poll.AddEcr(50);
    EXPECT_EQ(poll.PollList().size(), 99u);
}

TEST_F(PollingOverPty, OnLineAnswerInTimeGoesToTheEcrTranslated) {
    // The register writes its Cyrillic capitals in its own code page.
    sim.QueueRequest(4, CardPaymentPreRequest("4400123", "12.50", "12.34") + "\x60\x61;");
    poll.AddEcr(4);
    poll.Start();
    ASSERT_TRUE(events.WaitCount("Request 4", 1));
    EXPECT_EQ(events.Events()[0], "Request 4 0 100004;0;8;4400123;12.50;12.34;" + Ansi("АБ") + ";");
    EXPECT_TRUE(poll.SetAnswer(Ansi("Платено;") + "12.50;"));
    EXPECT_FALSE(poll.SetAnswer("twice")); // the request has its answer
    ASSERT_TRUE(events.WaitCount("AnswerSent 4 0", 1));
    ASSERT_TRUE(sim.WaitUntil([&] { return !sim.Received(4).empty(); }));
    EXPECT_EQ(sim.Received(4)[0].Text, PcToEcrText(CodeTableOf(1), Ansi("Платено;") + "12.50;"));
    EXPECT_EQ(sim.Received(4)[0].Text, "\x6f\x6b\x60\x72\x65\x6d\x6e;12.50;");
    EXPECT_EQ(sim.BlockCounter(4), 1);
    EXPECT_EQ(events.Count("AnswerTimeout"), 0);
}

TEST_F(PollingOverPty, OnLineAnswerTooLateIsRefusedAndTheEcrFreed) {
    sim.QueueRequest(4, CardPaymentPreRequest("4400123", "12.50", ""));
    poll.AddEcr(4);
    poll.Start();
    ASSERT_TRUE(events.WaitCount("AnswerTimeout 4", 1));
    EXPECT_FALSE(poll.SetAnswer("late"));
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.Stats(4).Frees >= 1; }));
    EXPECT_TRUE(sim.Received(4).empty());
    EXPECT_EQ(events.Count("AnswerSent"), 0);
    EXPECT_TRUE(WaitFor([&] { return log.Has("No answer from application for 300 ms)"); }));
}

TEST_F(PollingOverPty, AReleaseDuringTheWaitSkipsTheAnswerBlock) {
    sim.QueueRequest(4, DiscountPreRequest("4400123", "30.00", ""));
    poll.AddEcr(4);
    poll.Start();
    ASSERT_TRUE(events.WaitCount("Request 4", 1));
    EXPECT_TRUE(poll.Release());  // it ended the wait
    EXPECT_FALSE(poll.Release()); // nothing waits any more
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.Stats(4).Frees >= 1; }));
    EXPECT_FALSE(poll.SetAnswer("late"));
    EXPECT_TRUE(sim.Received(4).empty());
    EXPECT_EQ(events.Count("AnswerSent"), 0);
    EXPECT_EQ(events.Count("AnswerTimeout"), 0);
}

TEST_F(PollingOverPty, AnAnswerGivenInsideTheRequestCallbackNeedsNoWait) {
    poll.SetOnRequest([this](int ecr, int err, const std::string& text) {
        events.Add("Request", ecr, err, text);
        EXPECT_TRUE(poll.SetAnswer("L;1;2.00;"));
    });
    sim.QueueRequest(4, PrinterAsk("A"));
    poll.AddEcr(4);
    poll.Start();
    ASSERT_TRUE(events.WaitCount("AnswerSent 4 0", 1));
    ASSERT_TRUE(sim.WaitUntil([&] { return !sim.Received(4).empty(); }));
    EXPECT_EQ(sim.Received(4)[0].Text, "L;1;2.00;");
}

TEST_F(PollingOverPty, InLineCommandAndItsReply) {
    commandEcr = 6;
    command = "R1;";
    sim.SetInLineReply(6, "R;0;1;");
    poll.AddEcr(6);
    poll.Start();
    ASSERT_TRUE(events.WaitCount("CommandReply 6", 1));
    auto seen = events.Events();
    EXPECT_EQ(seen[0], "InLinePoll 6 0 100006;");
    EXPECT_EQ(seen[1], "CommandSent 6 0");
    EXPECT_EQ(seen[2], "CommandReply 6 0 R;0;1;");
    ASSERT_FALSE(sim.Received(6).empty());
    EXPECT_TRUE(sim.Received(6)[0].Command);
    EXPECT_EQ(sim.Received(6)[0].Text, "R1;");
}

// A set taken again releases a register left waiting; when that comes while
// a command is on the line, the command's reply is still awaited.
TEST_F(PollingOverPty, AReleaseWhileACommandGoesOutLeavesItsReplyAwaited) {
    commandEcr = 6;
    command = "R1;";
    sim.SetInLineReply(6, "R;0;1;");
    poll.SetOnCommandSent([this](int ecr, int err) {
        events.Add("CommandSent", ecr, err);
        poll.Release();
    });
    poll.AddEcr(6);
    poll.Start();
    ASSERT_TRUE(events.WaitCount("CommandReply 6", 1)) << "the reply was never awaited";
    auto seen = events.Events();
    EXPECT_EQ(seen[1], "CommandSent 6 0");
    EXPECT_EQ(seen[2], "CommandReply 6 0 R;0;1;");
}

TEST_F(PollingOverPty, InLineReplyThatNeverComesIsATimeOut) {
    commandEcr = 6;
    command = "R1;";
    sim.SetInLineReplyDelay(6, -1);
    poll.AddEcr(6);
    poll.Start();
    ASSERT_TRUE(events.WaitCount("CommandReply 6", 1));
    auto seen = events.Events();
    EXPECT_EQ(seen[1], "CommandSent 6 0");
    EXPECT_EQ(seen[2], "CommandReply 6 3");
    EXPECT_TRUE(log.Has("InLine RcvErr: TimeOut"));
}

TEST_F(PollingOverPty, SevenCharactersAreInLineEightAreOnLine) {
    sim.QueueRawRequest(6, "1234567");
    sim.QueueRawRequest(6, "12345678");
    poll.AddEcr(6);
    poll.Start();
    ASSERT_TRUE(events.WaitCount("Request 6", 1));
    poll.Release();
    auto seen = events.Events();
    EXPECT_EQ(seen[0], "InLinePoll 6 0 1234567");
    EXPECT_EQ(seen[1], "Request 6 0 12345678");
}

TEST_F(PollingOverPty, TakeErrorsAreLoggedAndTheRoundGoesOn) {
    // The rest of the block with the gap comes after the next take; the
    // register taken next is 8, which nobody answers, so that it does not
    // delay a reply that the test waits for.
    sim.InjectBadCrc(3, 1);
    sim.InjectGap(5, 200 * kPtyLineStretch); // more than the 100 ms byte time-out
    for (int ecr : {3, 5, 8})
        poll.AddEcr(ecr);
    poll.Start();
    ASSERT_TRUE(events.WaitCount("InLinePoll 3", 1));
    ASSERT_TRUE(events.WaitCount("InLinePoll 5", 1));
    EXPECT_TRUE(log.Has("Take error: Bad CRC"));
    EXPECT_TRUE(log.Has("Take error: Byte TimeOut"));
    EXPECT_FALSE(log.Has("Take error: TimeOut"));
    EXPECT_GE(sim.Stats(3).Takes, 2);
}

TEST_F(PollingOverPty, ACallbackThatThrowsDoesNotStopPolling) {
    poll.SetOnInLinePoll([this](int ecr, int err, const std::string& text) {
        events.Add("InLinePoll", ecr, err, text);
        throw EConvertError("client gone");
    });
    poll.AddEcr(3);
    poll.Start();
    ASSERT_TRUE(events.WaitCount("InLinePoll 3", 3));
    EXPECT_FALSE(poll.Finished());
    EXPECT_TRUE(log.Has("EXCEPTION in TPolThread.OnInLinePoll - EConvertError: client gone"));
}

TEST_F(PollingOverPty, ALostAckRepeatsTheRequestWithItsCounter) {
    sim.InjectLostAck(4, 1);
    sim.QueueRequest(4, ItemRequest("1", "77", "", "1"));
    poll.SetOnRequest([this](int ecr, int err, const std::string& text) {
        events.Add("Request", ecr, err, text);
        poll.Release();
    });
    poll.AddEcr(4);
    poll.Start();
    ASSERT_TRUE(events.WaitCount("Request 4", 2));
    auto seen = events.Events();
    EXPECT_EQ(seen[0], "Request 4 0 100004;0;1;77;;1;");
    EXPECT_EQ(seen[1], seen[0]);
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.PendingRequests(4) == 0; }));
    EXPECT_EQ(sim.BlockCounter(4), 1);
}

// A request is handled before the register gets its ACK (so that what it
// is told is taken can be on disk first); one held back gets none at all.
TEST_F(PollingOverPty, ARequestIsAcknowledgedOnlyAfterItsHandlingAndOneHeldBackIsSentAgain) {
    int asked = 0;
    std::vector<int> blockCounterSeen;
    poll.SetOnRequest([&](int ecr, int err, const std::string& text) {
        blockCounterSeen.push_back(sim.BlockCounter(4));
        events.Add("Request", ecr, err, text);
        if (++asked <= 3) poll.HoldBack(); // held three times, then taken
        else poll.Release();
    });
    sim.QueueRequest(4, SaleLine("0", "77", "1.20", "1"));
    poll.AddEcr(4);
    poll.Start();
    ASSERT_TRUE(events.WaitCount("Request 4", 4));
    // Each time with counter 0: the register advances it only on our ACK.
    const std::string request = "Request 4 0 100004;0;0;77;1.20;1;";
    auto seen = events.Events();
    seen.resize(4); // idle polls follow
    EXPECT_EQ(seen, (std::vector<std::string>(4, request)));
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.PendingRequests(4) == 0; }));
    EXPECT_EQ(sim.BlockCounter(4), 1);
    EXPECT_EQ(blockCounterSeen, (std::vector<int>{0, 0, 0, 0})) << "no ACK before the handling";
}

// ECR 1 answers past its take window, so its block comes in ECR 3's turn:
// it gets no ACK there (ECR 3 would take it as its own), and ECR 3's own
// block right behind it is the one taken. The judge learns a serial only
// from a reply on a quiet line, as the dispatcher does.
TEST_F(PollingOverPty, ALateBlockInAnotherRegistersTurnIsPassedOverAndTheTurnsOwnIsTaken) {
    using TOwner = TPolThread::TOwner;
    std::mutex lock;
    std::map<int, std::string> known;
    poll.SetOnReplyOwner([&](int ecr, const std::string& text, bool quiet) {
        std::lock_guard guard(lock);
        const std::string serial = text.substr(0, text.find(';'));
        if (known[ecr] == serial) return TOwner::Own;
        for (const auto& [other, s] : known)
            if (other != ecr && s == serial) return TOwner::Other;
        if (!quiet) return known[ecr].empty() ? TOwner::Unsure : TOwner::Other;
        known[ecr] = serial;
        return TOwner::Own;
    });
    poll.SetOnRequest([this](int ecr, int err, const std::string& text) {
        events.Add("Request", ecr, err, text);
        poll.Release();
    });
    sim.SetReplyDelay(1, 7 * TSimpleComObject::kTakeReplyMs * kPtyLineStretch / 5);
    sim.QueueRequest(1, SaleLine("0", "7", "2.50", "1"));
    for (const char* plu : {"20", "21", "22"})
        sim.QueueRequest(3, SaleLine("0", plu, "4.95", "1"));
    poll.AddEcr(1);
    poll.AddEcr(3);
    poll.Start();
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.PendingRequests(3) == 0; }, 30000));
    EXPECT_EQ(events.Count("Request 1"), 0);
    EXPECT_EQ(sim.PendingRequests(1), 1u) << "kept at the register";
    const auto seen = events.Events();
    std::vector<std::string> requests;
    std::copy_if(seen.begin(), seen.end(), std::back_inserter(requests),
                 [](const std::string& e) { return e.rfind("Request", 0) == 0; });
    EXPECT_EQ(requests, (std::vector<std::string>{"Request 3 0 100003;0;0;20;4.95;1;",
                                                  "Request 3 0 100003;1;0;21;4.95;1;",
                                                  "Request 3 0 100003;2;0;22;4.95;1;"}));
    EXPECT_EQ(sim.Stats(3).RequestsDelivered, 3);
    EXPECT_EQ(log.Count("serial is another ECR's: 100001;0;0;"), 1) << "said once";
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(known[3], "100003");
    }

    sim.SetReplyDelay(1, 0);
    ASSERT_TRUE(events.WaitCount("Request 1", 1, 30000));
    EXPECT_EQ(events.Events().back().rfind("Request 1 0 100001;0;0;7;2.50;1;", 0), 0u);
}

// The rounds in `takes`, each from a take of `first` up to the next one.
std::vector<std::vector<int>> RoundsOf(const std::vector<int>& takes, int first) {
    std::vector<std::vector<int>> rounds;
    for (int ecr : takes) {
        if (ecr == first) rounds.emplace_back();
        if (!rounds.empty()) rounds.back().push_back(ecr);
    }
    if (!rounds.empty()) rounds.pop_back(); // may be unfinished
    return rounds;
}

TEST_F(PollingOverPty, AbsentRegistersAreTakenOneARoundInTurnAndOneThatAnswersIsPresentAgain) {
    const std::vector<int> absent{7, 8, 10};
    for (int ecr : {1, 3, 4, 7, 8, 10})
        poll.AddEcr(ecr);
    poll.Start();
    auto takesOf = [this](int ecr, std::size_t from) {
        const auto takes = TakesFrom(from);
        return std::count(takes.begin(), takes.end(), ecr);
    };
    ASSERT_TRUE(sim.WaitUntil(
        [&] { return takesOf(10, 0) >= TPolThread::kAbsentAfter; }, 30000));

    // Each round takes the present registers and one absent register, the
    // absent ones in turn.
    std::size_t mark = sim.Takes().size();
    ASSERT_TRUE(sim.WaitUntil([&] { return takesOf(1, mark) >= 7; }, 30000));
    const auto rounds = RoundsOf(TakesFrom(mark), 1);
    ASSERT_EQ(rounds.size(), 6u);
    std::vector<int> absentTaken;
    for (const auto& round : rounds) {
        std::vector<int> present, silent;
        for (int ecr : round)
            (std::count(absent.begin(), absent.end(), ecr) ? silent : present).push_back(ecr);
        EXPECT_EQ(present, (std::vector<int>{1, 3, 4}));
        EXPECT_EQ(silent.size(), 1u);
        absentTaken.insert(absentTaken.end(), silent.begin(), silent.end());
    }
    for (int ecr : absent)
        EXPECT_EQ(std::count(absentTaken.begin(), absentTaken.end(), ecr), 2) << ecr;

    // Switched on, 8 answers within a turn of the absent ones and is then
    // taken in every round.
    sim.AddEcr(8);
    mark = sim.Takes().size();
    ASSERT_TRUE(events.WaitCount("InLinePoll 8", 1, 30000));
    EXPECT_LE(takesOf(1, mark), static_cast<long>(absent.size()) + 1);
    mark = sim.Takes().size();
    ASSERT_TRUE(sim.WaitUntil([&] { return takesOf(1, mark) >= 4; }, 30000));
    for (const auto& round : RoundsOf(TakesFrom(mark), 1))
        EXPECT_EQ(std::count(round.begin(), round.end(), 8), 1);
}

TEST(PolThread, WithoutALineTheThreadEndsAndSaysWhy) {
    TLogCapture log;
    TPolThread poll;
    poll.Start();
    ASSERT_TRUE(WaitFor([&] { return poll.Finished(); }));
    EXPECT_TRUE(log.Has("EXCEPTION in TPolThread.Execute - "));
    EXPECT_TRUE(log.Has("Communication object not assigned !"));
}

TEST(PolThread, EndingThePollingFreesTheLineAndClosesIt) {
    TEcrSimulator sim;
    sim.AddEcr(2);
    sim.Start();
    TSimpleComObject com;
    com.SetPortName(sim.PortName());
    com.SetSpeed(38400);
    com.Open();
    {
        TPolThread poll;
        poll.SetCom(&com);
        poll.AddEcr(2);
        poll.Start();
        ASSERT_TRUE(sim.WaitUntil([&] { return sim.Stats(2).Takes >= 2; }));
    }
    EXPECT_FALSE(com.IsOpen());
    EXPECT_TRUE(sim.WaitUntil([&] { return sim.Frees() >= sim.Stats(2).Takes; }));
}

} // namespace
