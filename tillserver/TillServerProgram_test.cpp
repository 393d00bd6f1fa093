// The tillserver program itself, headless, against simulated registers on a
// pseudo-terminal: a second copy, the quit switch and a termination signal.
#include "platform/CodePage.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TempDir.h"
#include "tillserver/SrvConfig.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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
    std::string Log() const { return ReadFileBytes(dir.File("tillserver.log")); }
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
