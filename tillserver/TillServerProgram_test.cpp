// The tillserver program itself, headless, against simulated registers on a
// pseudo-terminal: a second copy, the quit switch and a termination signal;
// who may connect (the listen address, the allowed peers, idle connections)
// and the brake on guessed set passwords.
#include "common/MerovoMsg.h"
#include "common/ServerMsg.h"
#include "common/ServerProtocol.h"
#include "platform/CodePage.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"
#include "tillserver/SrvConfig.h"
#include "tools/ecrsim/EcrRequests.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A run of the program with its folder and a text on its standard input.
class TProgram : public TChildProgram {
public:
    TProgram(const std::string& dir, std::vector<std::string> args, const std::string& input = {})
        : TChildProgram(TILLSERVER_PROGRAM, dir, std::move(args), input) {}
};

bool Connects(std::uint16_t port) {
    return TTcpPeer::Connect(port, 0, 2000).Valid();
}

using Clock = std::chrono::steady_clock;

std::int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The server times its waits on a millisecond tick taken when the message
// came, so a wait of n ms may end up to a tick short of n ms after the test
// sent it; MsSince truncates alike.
constexpr std::int64_t kServerTickMs = 1;

// The least MsSince that shows a wait of `ms` on the server.
constexpr std::int64_t AWaitOf(std::int64_t ms) {
    return ms - kServerTickMs;
}

bool SendMsg(TTcpPeer& peer, int set, int cop, int ecr, const std::string& buff = {}) {
    std::string msg;
    return PackMsg(msg, static_cast<std::uint8_t>(set), static_cast<std::uint8_t>(cop),
                   static_cast<std::uint8_t>(ecr), 0, {}, buff) &&
           peer.Send(FrameOf(msg));
}

// The next message from the server; none when none came within the bound.
std::optional<TServerMsg> NextMsg(TTcpPeer& peer, int timeoutMs = 10000) {
    const std::optional<std::string> frame = peer.ReadFrame(timeoutMs);
    TServerMsg m;
    if (!frame || !TryUnpackMsg(*frame, m)) return std::nullopt;
    return m;
}

// Asks for the server's name; true when it answered.
bool Identifies(TTcpPeer& peer) {
    if (!peer.Valid() || !SendMsg(peer, SET_SERVER, COP_VERSION, 0)) return false;
    const std::optional<TServerMsg> m = NextMsg(peer, 5000);
    return m && m->Set == SET_SERVER && m->Err == ERR_NONE;
}

int Err(const std::optional<TServerMsg>& m) {
    return m ? m->Err : -1;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        sim.AddEcr(1);
        sim.Start();
        WriteFileBytes(dir.File("tillserver.INI"), "[Options]\nPortPath=" + sim.PortName() + "\n");
        tcpPort = FreeTcpPort();
        TSrvConfig config(dir.File("tillserver"));
        config.Record.TcpPort = tcpPort;
        config.Record.ServerPassword.Set(Ansi("таен"));
        ASSERT_TRUE(config.SaveRecord());
    }
    // The [Options] of the INI file: the line and the lines given.
    void Options(const std::string& lines) {
        WriteFileBytes(dir.File("tillserver.INI"),
                       "[Options]\nPortPath=" + sim.PortName() + "\n" + lines);
    }
    void SetPassword(int set, const std::string& password) {
        TSrvConfig config(dir.File("tillserver"));
        config.Record.SetPassword(set).Set(password);
        ASSERT_TRUE(config.SaveRecord());
    }
    std::string Log() const { return ReadFileBytes(dir.File("tillserver.log")); }
    std::size_t LogCount(const std::string& text) const {
        const std::string log = Log();
        std::size_t n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }
    bool WaitLog(const std::string& text, int timeoutMs = 10000) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
             std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(20)))
            if (Log().find(text) != std::string::npos) return true;
        return false;
    }

    TTempDir dir;
    TEcrSimulator sim;
    std::uint16_t tcpPort = 0;
};

TEST_F(Program, ASecondCopyEndsAndTheQuitSwitchNeedsTheRightPassword) {
    TProgram first(dir.Path(), {});
    ASSERT_TRUE(WaitLog("started on " + sim.PortName() + "."));
    EXPECT_TRUE(Connects(tcpPort));
    EXPECT_TRUE(sim.WaitUntil([&] { return sim.Frees() > 0; }));

    TProgram second(dir.Path(), {});
    EXPECT_EQ(second.Wait(), 0);
    // It says why it ended.
    EXPECT_NE(ReadFileBytes(dir.File("tillserver.log")).find("Another copy of the program holds " + dir.File("tillserver.STG")),
              std::string::npos);
    EXPECT_TRUE(first.Alive());

    TProgram wrong(dir.Path(), {"-Q"}, "wrong\n");
    EXPECT_EQ(wrong.Wait(), 0);
    ASSERT_TRUE(WaitLog("Quit request refused: wrong password"));
    EXPECT_TRUE(first.Alive());

    // Typed on standard input (UTF-8), compared as the program's text.
    TProgram right(dir.Path(), {"/Q"}, "таен\n");
    EXPECT_EQ(right.Wait(), 0);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_NE(Log().find("tillserver v1.0.8 closed by user."), std::string::npos);
    EXPECT_FALSE(Connects(tcpPort));
}

TEST_F(Program, ATerminationSignalEndsItThroughItsClose) {
    TProgram server(dir.Path(), {});
    ASSERT_TRUE(WaitLog("started on"));
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("tillserver v1.0.8 stopped."), std::string::npos);
    EXPECT_NE(log.find("tillserver v1.0.8 closed by user."), std::string::npos);
}

} // namespace

namespace {

TEST_F(Program, ListensOnTheLoopbackAndOnTheAddressItsSettingsNameForTheListedPeers) {
    {
        TProgram server(dir.Path(), {});
        ASSERT_TRUE(WaitLog("started on"));
        TTcpPeer local = TTcpPeer::ConnectTo("127.0.0.1", tcpPort);
        EXPECT_TRUE(Identifies(local));
        // Another address of the machine stands for the shop's network.
        EXPECT_FALSE(TTcpPeer::ConnectTo("127.0.0.2", tcpPort, {}, 0, 2000).Valid());
        // Its log holds card numbers: the owner's alone.
        struct stat st {};
        ASSERT_EQ(stat(dir.File("tillserver.log").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        server.Signal(SIGTERM);
        EXPECT_EQ(server.Wait(), 0);
    }
    // Opened to "the shop's network" (127.0.0.2 stands for this machine's
    // address there, 127.0.0.3 to .5 for other machines), in the README's form.
    Options("; this machine's address on the shop's network\n"
            "ListenAddress=127.0.0.2\n"
            "; the machines of the services\n"
            "AllowedPeers=127.0.0.5, 127.0.0.4\n");
    TProgram server(dir.Path(), {});
    ASSERT_TRUE(WaitFor([&] { return LogCount(" started on ") == 2; }, 20000));
    // The services of this machine still reach it on the loopback, though
    // neither the address listened on nor the list names it.
    TTcpPeer service = TTcpPeer::ConnectTo("127.0.0.1", tcpPort);
    ASSERT_TRUE(SendMsg(service, SET_SALES, COP_REQ, 1));
    EXPECT_EQ(Err(NextMsg(service)), ERR_NONE);
    TTcpPeer local = TTcpPeer::ConnectTo("127.0.0.2", tcpPort, "127.0.0.1");
    EXPECT_TRUE(Identifies(local));
    TTcpPeer allowed = TTcpPeer::ConnectTo("127.0.0.2", tcpPort, "127.0.0.4");
    EXPECT_TRUE(Identifies(allowed));
    TTcpPeer other = TTcpPeer::ConnectTo("127.0.0.2", tcpPort, "127.0.0.3");
    ASSERT_TRUE(other.Valid()); // the system accepts it; the server closes it at once
    EXPECT_TRUE(other.WaitClosed());
    EXPECT_TRUE(WaitLog("connection from 127.0.0.3:"));
    EXPECT_NE(Log().find("refused: not an allowed peer"), std::string::npos);
    EXPECT_TRUE(Identifies(allowed)); // the allowed one goes on
}

TEST_F(Program, AWrongSetPasswordIsLoggedAndAnsweredLaterEachTimeWhileOthersGoOn) {
    SetPassword(SET_AUTH, "4711");
    TProgram server(dir.Path(), {});
    ASSERT_TRUE(WaitLog("started on"));
    TTcpPeer guesser = TTcpPeer::Connect(tcpPort);
    TTcpPeer other = TTcpPeer::Connect(tcpPort);
    ASSERT_TRUE(Identifies(other));

    auto sent = Clock::now();
    ASSERT_TRUE(SendMsg(guesser, SET_AUTH, COP_REQ, 1, "guess7392;"));
    EXPECT_EQ(Err(NextMsg(guesser)), ERR_WRONG_PASSWORD);
    EXPECT_GE(MsSince(sent), AWaitOf(1000));

    sent = Clock::now();
    ASSERT_TRUE(SendMsg(guesser, SET_AUTH, COP_REQ, 1, "guess7393;"));
    ASSERT_TRUE(WaitLog("Wrong SET password: ECR 1 SET 9", 5000));
    ASSERT_TRUE(WaitFor([&] { return LogCount("Wrong SET password: ECR 1 SET 9") == 2; }, 5000));
    // The server serves the others meanwhile...
    EXPECT_TRUE(Identifies(other));
    EXPECT_EQ(guesser.ReadAvailable(), "");
    // ...but a set request of the same peer waits out the guesser's wait,
    // even with the right password: a quick grant would tell the guess.
    ASSERT_TRUE(SendMsg(other, SET_AUTH, COP_REQ, 1, "4711;"));
    EXPECT_EQ(Err(NextMsg(other)), ERR_NONE);
    EXPECT_GE(MsSince(sent), AWaitOf(2000));
    EXPECT_EQ(Err(NextMsg(guesser)), ERR_WRONG_PASSWORD);
    EXPECT_GE(MsSince(sent), AWaitOf(2000));

    const std::string log = Log();
    EXPECT_NE(log.find("peer 127.0.0.1"), std::string::npos) << log;
    EXPECT_EQ(log.find("guess"), std::string::npos) << log;
    EXPECT_EQ(log.find("4711"), std::string::npos) << log;
}

// The brake slows the guessing of one set's password, not the shop: a
// service that holds set 1 and guesses set 13 wrong still gets its set-1
// records and its other answers, and another client of the same machine
// takes another set at once.
TEST_F(Program, AWrongPasswordSlowsOnlyTheTakesOfItsSetWhileTheShopGoesOn) {
    SetPassword(SET_PRINT, "4711");
    SetPassword(SET_AUTH, "77");
    TProgram server(dir.Path(), {});
    ASSERT_TRUE(WaitLog("started on"));
    TTcpPeer service = TTcpPeer::Connect(tcpPort);
    TTcpPeer other = TTcpPeer::Connect(tcpPort); // the same address
    ASSERT_TRUE(SendMsg(service, SET_SALES, COP_REQ, 1));
    ASSERT_EQ(Err(NextMsg(service)), ERR_NONE);
    auto sent = Clock::now();
    ASSERT_TRUE(SendMsg(service, SET_PRINT, COP_REQ, 1, "guess;"));
    EXPECT_EQ(Err(NextMsg(service)), ERR_WRONG_PASSWORD);
    EXPECT_GE(MsSince(sent), AWaitOf(1000));

    // The second wrong one waits two seconds; meanwhile the rest goes on.
    sent = Clock::now();
    ASSERT_TRUE(SendMsg(service, SET_PRINT, COP_REQ, 1, "guess2;"));
    ASSERT_TRUE(WaitFor([&] { return LogCount("Wrong SET password: ECR 1 SET 13") == 2; }));
    ASSERT_TRUE(SendMsg(other, SET_AUTH, COP_REQ, 1, "77;"));
    const std::optional<TServerMsg> taken = NextMsg(other, 1000);
    EXPECT_EQ(Err(taken), ERR_NONE);
    ASSERT_TRUE(SendMsg(service, SET_SALES, COP_STATUS, 1));
    sim.QueueRequest(1, SaleLine("0", "123", "1.00", "1"));
    std::vector<std::pair<int, int>> order; // (set, cop) as the service got them
    while (order.empty() || order.back().first != SET_PRINT) {
        const std::optional<TServerMsg> m = NextMsg(service);
        ASSERT_TRUE(m) << order.size();
        order.emplace_back(m->Set, m->Cop);
        if (m->Set == SET_PRINT) {
            EXPECT_EQ(m->Err, ERR_WRONG_PASSWORD);
            EXPECT_GE(MsSince(sent), AWaitOf(2000));
        }
    }
    const std::vector<std::pair<int, int>> expected = {
        {SET_SALES, COP_STATUS}, {SET_SALES, COP_SALE}, {SET_PRINT, COP_REQ}};
    EXPECT_EQ(order, expected);
}

// Every set request gets its answer, however long the brake makes it wait:
// a connection that waits for one is not idle.
TEST_F(Program, AConnectionThatWaitsOnTheBrakeIsKeptPastTheIdleTimeAndAnswered) {
    Options("IdleTimeout=1\n");
    SetPassword(SET_PRINT, "4711");
    TProgram server(dir.Path(), {});
    ASSERT_TRUE(WaitLog("started on"));
    TTcpPeer guesser = TTcpPeer::Connect(tcpPort);
    const auto sent = Clock::now();
    // Two at once: the second waits for the first and then for its own wait.
    ASSERT_TRUE(SendMsg(guesser, SET_PRINT, COP_REQ, 2, "guess;"));
    ASSERT_TRUE(SendMsg(guesser, SET_PRINT, COP_REQ, 2, "guess2;"));
    EXPECT_EQ(Err(NextMsg(guesser)), ERR_WRONG_PASSWORD);
    EXPECT_GE(MsSince(sent), AWaitOf(1000));
    EXPECT_EQ(Err(NextMsg(guesser)), ERR_WRONG_PASSWORD);
    EXPECT_GE(MsSince(sent), AWaitOf(3000));
    EXPECT_TRUE(Identifies(guesser)); // still open
    EXPECT_EQ(LogCount("sent nothing for 1000 ms"), 0u);
}

// What waits for the brake the server keeps, so a connection may pile up
// only a few set requests behind it: one that sends more is closed, and the
// others go on.
TEST_F(Program, AConnectionThatPilesUpSetRequestsBehindTheBrakeIsClosed) {
    SetPassword(SET_PRINT, "4711");
    TProgram server(dir.Path(), {});
    ASSERT_TRUE(WaitLog("started on"));
    TTcpPeer guesser = TTcpPeer::Connect(tcpPort);
    TTcpPeer other = TTcpPeer::Connect(tcpPort);
    for (int i = 0; i < 18; ++i) // the first one waits, 16 behind it, one too many
        ASSERT_TRUE(SendMsg(guesser, SET_PRINT, COP_REQ, 1, "guess;"));
    EXPECT_TRUE(guesser.WaitClosed());
    EXPECT_TRUE(WaitLog("has too many set requests waiting after wrong passwords"));
    EXPECT_TRUE(Identifies(other));
}

// A right password ends the count of its set: the next wrong one waits as
// long as a first one. The log tells each wrong password when it happens
// and how long its answer waits, never the password.
TEST_F(Program, ARightPasswordEndsTheCountOfItsSet) {
    SetPassword(SET_PRINT, "4711");
    TProgram server(dir.Path(), {});
    ASSERT_TRUE(WaitLog("started on"));
    TTcpPeer client = TTcpPeer::Connect(tcpPort);
    const std::string firstWait = "SET 13 client 1 peer 127.0.0.1; the answer goes out in 1000 ms";
    ASSERT_TRUE(SendMsg(client, SET_PRINT, COP_REQ, 3, "guess;"));
    EXPECT_TRUE(WaitLog(firstWait));
    EXPECT_EQ(Err(NextMsg(client)), ERR_WRONG_PASSWORD);
    ASSERT_TRUE(SendMsg(client, SET_PRINT, COP_REQ, 3, "4711;"));
    EXPECT_EQ(Err(NextMsg(client)), ERR_NONE);
    ASSERT_TRUE(SendMsg(client, SET_PRINT, COP_DISC, 3));
    EXPECT_EQ(Err(NextMsg(client)), ERR_NONE);
    const auto sent = Clock::now();
    ASSERT_TRUE(SendMsg(client, SET_PRINT, COP_REQ, 3, "guess2;"));
    EXPECT_EQ(Err(NextMsg(client)), ERR_WRONG_PASSWORD);
    EXPECT_GE(MsSince(sent), AWaitOf(1000));
    EXPECT_EQ(LogCount(firstWait), 2u) << Log();
    EXPECT_EQ(Log().find("4711"), std::string::npos);
}

TEST_F(Program, AnObserverOfTheCardSetGetsTheRequestsWithoutTheirPin) {
    TProgram server(dir.Path(), {});
    ASSERT_TRUE(WaitLog("started on"));
    TTcpPeer holder = TTcpPeer::Connect(tcpPort);
    TTcpPeer observer = TTcpPeer::Connect(tcpPort);
    ASSERT_TRUE(SendMsg(holder, SET_AUTH, COP_REQ, 1));
    ASSERT_EQ(Err(NextMsg(holder)), ERR_NONE);
    ASSERT_TRUE(SendMsg(observer, SET_AUTH_MON, COP_REQ, 1));
    ASSERT_EQ(Err(NextMsg(observer)), ERR_NONE);

    sim.QueueRequest(1, "8;4400123;12.50;1.234;");
    const std::optional<TServerMsg> request = NextMsg(holder);
    ASSERT_TRUE(request);
    ASSERT_EQ(request->Cop, COP_PAY_PRE);
    const std::optional<TServerMsg> copy = NextMsg(observer);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Cop, COP_PAY_PRE);
    EXPECT_EQ(GetField(request->Buff, PayFld::Pin), "1234");
    EXPECT_EQ(GetField(copy->Buff, PayFld::Pin), "");
    std::string expected = request->Buff;
    (void)CutField(expected, PayFld::Pin);
    (void)InsertField(expected, "", PayFld::Pin);
    EXPECT_EQ(copy->Buff, expected);
    EXPECT_EQ(GetField(copy->Buff, PayFld::Card), "4400123");
    ASSERT_TRUE(SendMsg(holder, SET_AUTH, COP_NOANSWER, 1));
    EXPECT_EQ(Err(NextMsg(holder)), ERR_NONE);
}

TEST_F(Program, AConnectionWithoutASetIsClosedWhenIdleWhileAHolderStays) {
    Options("IdleTimeout=1\n");
    TProgram server(dir.Path(), {});
    ASSERT_TRUE(WaitLog("started on"));
    TTcpPeer holder = TTcpPeer::Connect(tcpPort);
    ASSERT_TRUE(SendMsg(holder, SET_SALES, COP_REQ, 1));
    ASSERT_EQ(Err(NextMsg(holder)), ERR_NONE);
    const auto opened = Clock::now();
    TTcpPeer idle = TTcpPeer::Connect(tcpPort);
    TTcpPeer asked = TTcpPeer::Connect(tcpPort);
    ASSERT_TRUE(Identifies(asked)); // a version asked is no set taken
    EXPECT_TRUE(idle.WaitClosed(10000));
    EXPECT_GE(MsSince(opened), AWaitOf(1000));
    EXPECT_TRUE(asked.WaitClosed(10000));
    EXPECT_TRUE(WaitLog("sent nothing for 1000 ms and holds no set"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // past the bound once more
    EXPECT_TRUE(Identifies(holder));
}

TEST_F(Program, AServiceConnectsAfterFiveHundredIdleSocketsWereOpened) {
    // This process holds the sockets, the server as many: the child inherits the limit.
    if (RaiseOpenFileLimit() < 1100) GTEST_SKIP() << "too few open files allowed";
    Options("IdleTimeout=2\n");
    TProgram server(dir.Path(), {});
    ASSERT_TRUE(WaitLog("started on"));
    std::vector<TTcpPeer> idle;
    for (int i = 0; i < 500; ++i) {
        idle.push_back(TTcpPeer::Connect(tcpPort));
        ASSERT_TRUE(idle.back().Valid()) << i;
    }
    // Every slot is taken: one more is closed at once.
    TTcpPeer extra = TTcpPeer::Connect(tcpPort);
    EXPECT_TRUE(extra.WaitClosed());

    bool served = false;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!served && Clock::now() < end) {
        TTcpPeer service = TTcpPeer::Connect(tcpPort);
        served = service.Valid() && SendMsg(service, SET_SALES, COP_REQ, 1) &&
                 Err(NextMsg(service, 1000)) == ERR_NONE;
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(served);
    EXPECT_TRUE(idle.front().WaitClosed());
}

} // namespace
