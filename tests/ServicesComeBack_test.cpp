// The services of a shop without a display, as scripts/run starts them,
// when the database server or the ECR server goes away and comes back: the
// ECR server, the sales posting and card services as the real programs, the
// register simulated on a pseudo-terminal, the database on a server of the
// test's own that is stopped by its process id. Nobody starts the services
// again; once what went away answers, they take their sets and post again.
#include "salesposter/testing/SalesDb.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/PrivateFirebird.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WaitFor.h"
#include "tillserver/SrvConfig.h"
#include "tools/ecrsim/EcrRequests.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>

namespace {

const char* const kServices[] = {"Zizediziv", "salesposter"};

class ServicesComeBack : public ::testing::Test {
protected:
    void SetUp() override {
        sim.AddEcr(1);
        sim.SetLine(9600, true);
        sim.Start();

        TIBDatabase db;
        database.Connect(db);
        SeedSalesData(db);
        WriteFileBytes(dir.File("MEROVO.INI"),
                       "[Database]\nServerName=" + firebird.ServerName() +
                           "\nProtocol=TCP/IP\nDatabaseName=" + database.Path() + "\nDefaultUser=" +
                           TestServer().User + "\nDefaultPassword=" + TestServer().Password + "\n");
        WriteFileBytes(dir.File("tillserver.INI"), "[Options]\nPortPath=" + sim.PortName() + "\n");
        port = FreeTcpPort();
        {
            TSrvConfig config(dir.File("tillserver"));
            config.Record.TcpPort = port;
            ASSERT_TRUE(config.SaveRecord());
        }
        for (const char* name : kServices) {
            TChildProgram setup(SERVICESETUP_PROGRAM, dir.Path(),
                                {"--dir", dir.Path(), "--port", std::to_string(port), name, "1"});
            ASSERT_EQ(setup.Wait(30000), 0) << name;
        }
        StartServer();
        for (const char* name : kServices) {
            const std::size_t from = Log(name).size();
            services[name] = std::make_unique<TChildProgram>(
                std::string(name) == "salesposter" ? SALESPOSTER_PROGRAM : ZIZEDIZIV_PROGRAM,
                dir.Path());
            ASSERT_TRUE(WaitLog(name, " running", from)) << Log(name);
        }
    }

    void TearDown() override {
        for (auto& [name, s] : services)
            if (s->Alive()) s->Signal(SIGTERM);
        for (auto& [name, s] : services)
            EXPECT_EQ(s->Wait(30000), 0) << name;
        services.clear();
        if (server && server->Alive()) {
            server->Signal(SIGTERM);
            EXPECT_EQ(server->Wait(30000), 0);
        }
    }

    void StartServer() {
        const std::size_t from = Log("tillserver").size();
        server = std::make_unique<TChildProgram>(TILLSERVER_PROGRAM, dir.Path());
        ASSERT_TRUE(WaitLog("tillserver", " started on ", from)) << Log("tillserver");
    }

    std::string Log(const std::string& name) const {
        const std::string path = dir.File(name + ".log");
        return FileExists(path) ? ReadFileBytes(path) : "";
    }
    bool WaitLog(const std::string& name, const std::string& text, std::size_t from,
                 int ms = 60000) const {
        return WaitFor([&] { return Log(name).find(text, from) != std::string::npos; }, ms);
    }
    std::string Logs() const {
        std::string all;
        for (const char* name : {"tillserver", "Zizediziv", "salesposter"})
            all += "--- " + std::string(name) + "\n" + Log(name);
        return all;
    }

    // A receipt of 2.50 sold and closed at the register; the number of the
    // ECR's documents once it is posted (or after the bound).
    std::size_t SellAndWaitPosted(std::size_t before) {
        sim.QueueRequest(1, SaleLine("0", "7", "2.50", "1"));
        sim.QueueRequest(
            1, ReceiptPaymentRecord({.Base = "2.50", .Amounts = {"2.50"}, .Paid = "2.50"}));
        TIBDatabase db;
        database.Connect(db);
        WaitFor([&] { return Documents(db, 1).size() > before; }, 60000);
        return Documents(db, 1).size();
    }

    TEcrSimulator sim;
    TTempDir dir;
    TPrivateFirebird firebird;
    TTestDatabase database{firebird};
    std::uint16_t port = 0;
    std::unique_ptr<TChildProgram> server;
    std::map<std::string, std::unique_ptr<TChildProgram>> services;
};

// The database server is killed: each service finds its connection lost
// and stops, tries again by itself while the server is down, and once the
// server is back it runs and posts again.
TEST_F(ServicesComeBack, AfterADatabaseRestartEveryServiceRunsAndPostsAgain) {
    ASSERT_EQ(SellAndWaitPosted(0), 1u) << Logs();
    std::map<std::string, std::size_t> from;
    for (const char* name : kServices)
        from[name] = Log(name).size();

    firebird.Kill(SIGKILL);
    for (const char* name : kServices) {
        ASSERT_TRUE(WaitLog(name, "database connection lost", from[name])) << Logs();
        ASSERT_TRUE(WaitLog(name, " stopped, reason 1", from[name])) << Logs();
        // A try of its own that found the server still down.
        ASSERT_TRUE(WaitLog(name, "start 2 by itself", from[name])) << Logs();
    }
    firebird.Start();
    for (const char* name : kServices)
        ASSERT_TRUE(WaitLog(name, " running", from[name])) << Logs();
    EXPECT_EQ(SellAndWaitPosted(1), 2u) << Logs();
}

// The ECR server is killed and started again: the services, stopped by the
// closed connection, take their sets on the new server and post again.
TEST_F(ServicesComeBack, AfterTheEcrServerIsKilledAndStartedAgainEveryServiceRunsAndPostsAgain) {
    ASSERT_EQ(SellAndWaitPosted(0), 1u) << Logs();
    std::map<std::string, std::size_t> from;
    for (const char* name : kServices)
        from[name] = Log(name).size();

    server->Signal(SIGKILL);
    ASSERT_EQ(server->Wait(30000), 128 + SIGKILL);
    for (const char* name : kServices)
        ASSERT_TRUE(WaitLog(name, "the ECR server went away", from[name])) << Logs();
    StartServer();
    for (const char* name : kServices)
        ASSERT_TRUE(WaitLog(name, " running", from[name])) << Logs();
    EXPECT_EQ(SellAndWaitPosted(1), 2u) << Logs();
}

} // namespace
