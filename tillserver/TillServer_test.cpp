#include "tillserver/TillServer.h"

#include "common/SelfMsgs.h"
#include "common/SockCmps.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"
#include "tillserver/EcrServerCore.h"
#include "tillserver/testing/ServerFixture.h"
#include "tillserver/testing/ServerOnSimulator.h"
#include "common/ServerProtocol.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace {

bool Connects(std::uint16_t port) {
    return TTcpPeer::Connect(port, 0, 2000).Valid();
}

class Server : public ::testing::Test, protected TServerOnSimulator {};

TEST_F(Server, StartsStopsAndStartsAgainOnTheSimulatorsLine) {
    EXPECT_EQ(server->Title(), "tillserver v1.0.8");
    EXPECT_EQ(server->SettingsText(), "Server STOPPED");
    QSignalSpy changed(server.get(), &TTillServer::StateChanged);
    for (int round = 1; round <= 2; ++round) {
        const int frees = sim.Frees();
        server->Start();
        ASSERT_TRUE(server->Running());
        EXPECT_EQ(server->SettingsText(), "Port: " + sim.PortName() + " Speed: 4800  IP Port: 0");
        EXPECT_EQ(server->LanguageText(), "Code table: Bulgarian");
        EXPECT_TRUE(Connects(core->Engine().TcpPort()));
        // The polling thread frees the line once when it starts.
        EXPECT_TRUE(sim.WaitUntil([&] { return sim.Frees() > frees; }));
        EXPECT_FALSE(LineFree());
        EXPECT_FALSE(server->ItemEnabled(TMenuItem::Access));
        EXPECT_FALSE(server->ItemEnabled(TMenuItem::TestLine));
        EXPECT_TRUE(server->ItemEnabled(TMenuItem::Status));

        const std::uint16_t port = core->Engine().TcpPort();
        server->Stop();
        EXPECT_FALSE(server->Running());
        EXPECT_EQ(server->SettingsText(), "Server STOPPED");
        EXPECT_FALSE(Connects(port));
        EXPECT_TRUE(LineFree());
        EXPECT_TRUE(server->ItemEnabled(TMenuItem::Access));
    }
    EXPECT_EQ(changed.count(), 4);
    EXPECT_TRUE(log.Has("tillserver v1.0.8 executed."));
    EXPECT_TRUE(log.Has("tillserver v1.0.8 started on " + sim.PortName() + "."));
    EXPECT_TRUE(log.Has("tillserver v1.0.8 stopped."));
}

// A serial port that is missing is no failed start: the server listens and
// the log says it keeps trying the port. A TCP port that another program
// holds is one: the line is not kept either.
TEST_F(Server, AStartWithoutItsSerialPortRunsAndOneWithoutItsTcpPortLeavesEverythingStopped) {
    SetIni("[Options]\nPortPath=/dev/no-such-port\n");
    server->Start();
    EXPECT_TRUE(server->Running());
    EXPECT_TRUE(Connects(core->Engine().TcpPort()));
    EXPECT_TRUE(log.Has("the port /dev/no-such-port is gone: Unable to open port /dev/no-such-port! (No such "
                        "file or directory); the registers are served as silent ones and the port is opened "
                        "again every 1 s until it opens"));
    EXPECT_TRUE(log.Has("started on /dev/no-such-port."));
    server->Stop();

    SetIni("[Options]\nPortPath=" + sim.PortName() + "\n");
    TSockServer other;
    other.LocalPort = 0;
    other.Listen();
    config->Record.TcpPort = other.BoundPort();
    server->SaveSettings();
    EXPECT_THROW(server->Start(), ESockException);
    EXPECT_FALSE(server->Running());
    EXPECT_TRUE(LineFree());
}

TEST_F(Server, StartTakesWhatTheDialogsWrote) {
    server->SetPorts("COM2", 9600, 0);
    SetIni("[Options]\nPortPath=" + sim.PortName() + "\nLanguageID=1045\n");
    server->Start();
    EXPECT_EQ(server->SettingsText(), "Port: " + sim.PortName() + " Speed: 9600  IP Port: 0");
    EXPECT_EQ(server->LanguageText(), "Code table: Polish");
    EXPECT_EQ(config->Record.PortName.Get(), "COM2");
}

TEST_F(Server, TheQuitMessageNeedsTheServerPassword) {
    server->SetServerPassword("secret");
    QSignalSpy quit(server.get(), &TTillServer::QuitAccepted);
    server->SelfMessage(TSelfMessenger::smQuit, "Secret", false);
    server->SelfMessage(TSelfMessenger::smQuit, "secret", true); // our own
    server->SelfMessage(TSelfMessenger::smRestore, "secret", false);
    EXPECT_EQ(quit.count(), 0);
    EXPECT_FALSE(server->ClosedByQuit());
    EXPECT_TRUE(log.Has("Quit request refused: wrong password"));
    server->SelfMessage(TSelfMessenger::smQuit, "secret", false);
    EXPECT_EQ(quit.count(), 1);
    EXPECT_TRUE(server->ClosedByQuit());
}

TEST_F(Server, CloseAsksForThePasswordAndSavesTheSettings) {
    server->SetServerPassword("longer than nine");
    EXPECT_EQ(config->Record.ServerPassword.Get(), "longer th");
    server->Start();
    config->Record.Ecr(5).DocSrvID = 77; // as the dispatcher would
    std::string asked;
    EXPECT_FALSE(server->Close([&](const std::string& stored) {
        asked = stored;
        return false;
    }));
    EXPECT_EQ(asked, "longer th");
    EXPECT_TRUE(server->Running());

    EXPECT_TRUE(server->Close([](const std::string&) { return true; }));
    EXPECT_FALSE(server->Running());
    EXPECT_TRUE(log.Has("tillserver v1.0.8 closed by user."));
    server.reset();
    core.reset();
    config.reset();
    TSrvConfig reread(dir.File("tillserver"));
    const std::int32_t docSrvId = reread.Record.Ecr(5).DocSrvID; // a packed field
    EXPECT_EQ(docSrvId, 77);
}

TEST_F(Server, AnAcceptedQuitClosesWithoutThePassword) {
    server->SetServerPassword("pw");
    server->SelfMessage(TSelfMessenger::smQuit, "pw", false);
    EXPECT_TRUE(server->Close([](const std::string&) -> bool {
        ADD_FAILURE() << "asked for the password";
        return false;
    }));
}

TEST_F(Server, ClientsTakeSetsThroughTheProgramAndAStopDropsThem) {
    server->Start();
    ASSERT_TRUE(server->Running());
    const std::uint16_t port = core->Engine().TcpPort();
    for (int round = 1; round <= 2; ++round) {
        TTestClient sales(port);
        ASSERT_TRUE(sales.WaitConnected());
        auto reply = sales.Ask(1, COP_REQ, 1, "");
        ASSERT_TRUE(reply) << "round " << round;
        EXPECT_EQ(reply->Err, 0) << "round " << round; // the previous holder's set was dropped
        EXPECT_EQ(reply->Buff, "TILLSERVER");

        TServerStatus status = core->RefreshStatus();
        EXPECT_TRUE(status.PollingActive);
        ASSERT_EQ(status.Ecrs.size(), 1u);
        EXPECT_EQ(status.Ecrs[0].Ecr, 1);
        EXPECT_NE(status.Ecrs[0].Holders[0], 0);

        server->Stop();
        EXPECT_TRUE(WaitFor([&] { return !sales.Connected(); }));
        EXPECT_TRUE(core->RefreshStatus().Ecrs.empty());
        config->Record.TcpPort = port; // the same port again
        server->SaveSettings();
        server->Start();
        ASSERT_TRUE(server->Running());
    }
}

} // namespace
