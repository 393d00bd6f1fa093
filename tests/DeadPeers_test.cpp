// A peer that dies without a word: one of the two ends runs in a network
// namespace of the test's own (a machine of the shop beside tillserver's),
// and its packets are dropped, as a dead machine or a pulled cable drops
// them: no reset, no unreachable message. tillserver and salesposter are the
// real programs, the register simulated on a pseudo-terminal, the database
// on a server of the test's own that both machines reach. Each end finds the
// other gone within the sockets' bound (common/SockCmps.h), whether or not it
// has something to send, and lets go: tillserver frees the dead holder's
// sets and keeps its records for the next holder; the service starts again
// by itself and posts what was sold meanwhile once the cable is back. The
// same holds for a service whose database server falls silent. The
// times found are printed; no test asserts an upper bound of wall-clock time.
#include "common/SockCmps.h"
#include "salesposter/SlspSettings.h"
#include "salesposter/testing/SalesDb.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PrivateFirebird.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WaitFor.h"
#include "tillserver/SrvConfig.h"
#include "tools/ecrsim/EcrRequests.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>

namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point from) {
    return std::chrono::duration<double>(TClock::now() - from).count();
}

// Generous deadlines: the bound is kDeadPeerBoundS, CI is loaded.
constexpr int kFoundDeadMs = 4 * kDeadPeerBoundS * 1000;
constexpr int kPostedMs = 120000;

class DeadPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ns.Made()) GTEST_SKIP() << "no network namespace can be made here: " << ns.WhyNot();
        sim.AddEcr(1);
        sim.SetLine(9600, true);
        sim.Start();
        firebird = std::make_unique<TPrivateFirebird>("0.0.0.0");
        database = std::make_unique<TTestDatabase>(*firebird);
        TIBDatabase db;
        database->Connect(db);
        SeedSalesData(db);
        port = FreeTcpPort();
    }

    void TearDown() override {
        // The cable back first, so that the ends of what is killed inside
        // reach the database server: the test's database is then dropped.
        if (ns.Made()) ns.Mend();
        for (TChildProgram* p : {insidePoster.get(), insideServer.get()})
            if (p && p->Alive()) p->Signal(SIGKILL);
        for (TChildProgram* p : {hostPoster.get(), hostServer.get()}) {
            if (!p || !p->Alive()) continue;
            p->Signal(SIGTERM);
            EXPECT_EQ(p->Wait(30000), 0);
        }
        // A service killed on the dead machine left its lost attachment at
        // the database server (kept until the server's own probes find it):
        // ended, so that the test's database can be dropped.
        if (database) {
            TIBDatabase db;
            database->Connect(db);
            ExecuteCommitted(db, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
        }
    }

    // A machine's folder: the database at `dbHost`, tillserver's settings
    // (serving on `listen`, letting `peer` in) and salesposter's for ECR 1
    // and the server at `serverHost`.
    void SetUpFolder(const TTempDir& dir, const std::string& dbHost, const std::string& listen,
                     const std::string& peer, const std::string& serverHost) {
        WriteFileBytes(dir.File("MEROVO.INI"),
                       "[Database]\nServerName=" + dbHost + "/" + std::to_string(firebird->Port()) +
                           "\nProtocol=TCP/IP\nDatabaseName=" + database->Path() + "\nDefaultUser=" +
                           TestServer().User + "\nDefaultPassword=" + TestServer().Password + "\n");
        WriteFileBytes(dir.File("tillserver.INI"), "[Options]\nPortPath=" + sim.PortName() +
                                                       "\nListenAddress=" + listen + "\nAllowedPeers=" + peer +
                                                       "\n");
        TSrvConfig server(dir.File("tillserver"));
        server.Record.TcpPort = port;
        ASSERT_TRUE(server.SaveRecord());
        TChildProgram setup(SERVICESETUP_PROGRAM, dir.Path(),
                            {"--dir", dir.Path(), "--port", std::to_string(port), "salesposter", "1"});
        ASSERT_EQ(setup.Wait(30000), 0);
        TSalesposterConfig poster(dir.File("salesposter"));
        poster.Record.ServerHost.Set(serverHost);
        ASSERT_TRUE(poster.Store.Save());
    }

    // A program of the folder, inside the namespace or on the test's machine.
    std::unique_ptr<TChildProgram> Run(const char* program, const TTempDir& dir, bool inside) {
        if (!inside) return std::make_unique<TChildProgram>(program, dir.Path());
        std::vector<std::string> args = ns.ExecPrefix();
        args.push_back(program);
        return std::make_unique<TChildProgram>(ns.IpProgram(), dir.Path(), args);
    }

    // tillserver's line that a peer of the address was found dead.
    static bool WaitPeerGone(const TTempDir& dir, const std::string& address, std::size_t from) {
        const std::string text = "(" + address + ":";
        return WaitFor(
            [&] {
                const std::string log = Log(dir, "tillserver");
                for (std::size_t at = log.find(text, from); at != std::string::npos; at = log.find(text, at + 1)) {
                    const std::size_t end = log.find('\n', at);
                    if (log.substr(at, end - at).find(") is gone: error 110 (") != std::string::npos) return true;
                }
                return false;
            },
            kFoundDeadMs);
    }
    // tillserver of one folder, then salesposter of the other, each inside
    // the namespace or not; the first receipt posted through them.
    void StartAndPostTheFirstReceipt(std::unique_ptr<TChildProgram>& server, const TTempDir& serverDir,
                                     std::unique_ptr<TChildProgram>& poster, const TTempDir& posterDir) {
        server = Run(TILLSERVER_PROGRAM, serverDir, &serverDir == &inside);
        ASSERT_TRUE(WaitLog(serverDir, "tillserver", " started on ")) << Logs();
        poster = Run(SALESPOSTER_PROGRAM, posterDir, &posterDir == &inside);
        ASSERT_TRUE(WaitLog(posterDir, "salesposter", " running")) << Logs();
        Sell(1);
        ASSERT_TRUE(WaitPosted(1)) << Logs();
    }
    static std::string Log(const TTempDir& dir, const std::string& name) {
        const std::string path = dir.File(name + ".log");
        return FileExists(path) ? ReadFileBytes(path) : "";
    }
    static bool WaitLog(const TTempDir& dir, const std::string& name, const std::string& text,
                        std::size_t from = 0, int ms = 60000) {
        return WaitFor([&] { return Log(dir, name).find(text, from) != std::string::npos; }, ms);
    }
    std::string Logs() const {
        std::string all;
        for (const TTempDir* d : {&host, &inside})
            for (const char* name : {"tillserver", "salesposter"})
                all += "--- " + std::string(d == &host ? "host " : "inside ") + name + "\n" + Log(*d, name);
        return all;
    }

    // Receipt n: n breads of 2.50, sold and closed at the register.
    void Sell(int n) {
        const std::string qty = std::to_string(n), total = std::to_string(n * 5 / 2) + (n % 2 ? ".50" : ".00");
        sim.QueueRequest(1, SaleLine("0", "7", "2.50", qty));
        sim.QueueRequest(1, ReceiptPaymentRecord({.Base = total, .Amounts = {total}, .Paid = total}));
    }
    std::size_t DocumentCount() {
        TIBDatabase db;
        database->Connect(db);
        return Documents(db, 1).size();
    }
    bool WaitPosted(std::size_t documents, int ms = kPostedMs) {
        return WaitFor([&] { return DocumentCount() >= documents; }, ms);
    }
    // Every receipt sold is one document with its own quantity, in order.
    void ExpectEachReceiptPostedOnce(int receipts) {
        TIBDatabase db;
        database->Connect(db);
        const std::vector<TDocHead> docs = Documents(db, 1);
        ASSERT_EQ(docs.size(), static_cast<std::size_t>(receipts)) << Logs();
        for (int n = 1; n <= receipts; ++n) {
            const std::vector<TDocLine> lines = DocLines(db, docs[static_cast<std::size_t>(n - 1)].Id);
            ASSERT_EQ(lines.size(), 1u) << "receipt " << n;
            EXPECT_EQ(lines[0].Qty, Currency::FromUnits(n)) << "receipt " << n;
        }
    }

    TNetNamespace ns;
    TEcrSimulator sim;
    std::unique_ptr<TPrivateFirebird> firebird;
    std::unique_ptr<TTestDatabase> database;
    std::uint16_t port = 0;
    TTempDir host, inside; // the folders of the test's machine and of the one in the namespace
    std::unique_ptr<TChildProgram> hostServer, hostPoster, insideServer, insidePoster;
};

// salesposter on the other machine holds set 1 of ECR 1 when that machine
// falls silent; the register sells on. A new copy of the service on
// tillserver's machine is refused while the dead one holds the set, told
// by whom, and tries again; once tillserver found the holder gone, the new
// copy takes the set and posts the receipt sold meanwhile, once.
TEST_F(DeadPeers, AHolderThatFallsSilentLosesItsSetsWithinTheBoundAndANewCopyTakesThemAndPostsWhatWasSold) {
    SetUpFolder(host, "127.0.0.1", ns.HostAddress(), ns.InsideAddress(), "127.0.0.1");
    SetUpFolder(inside, ns.HostAddress(), ns.HostAddress(), ns.InsideAddress(), ns.HostAddress());
    StartAndPostTheFirstReceipt(hostServer, host, insidePoster, inside);
    if (HasFatalFailure()) return;

    const std::size_t serverFrom = Log(host, "tillserver").size();
    ASSERT_TRUE(ns.Cut()) << ns.WhyNot();
    const TClock::time_point cut = TClock::now();
    Sell(2);
    hostPoster = Run(SALESPOSTER_PROGRAM, host, false);
    ASSERT_TRUE(WaitLog(host, "salesposter",
                        "set 1 of ECR 1 refused: it is taken, set 1 of it is held by " + ns.InsideAddress()))
        << Logs();
    ASSERT_TRUE(WaitLog(host, "salesposter", "a set it needs is held by another client (reason ")) << Logs();

    ASSERT_TRUE(WaitPeerGone(host, ns.InsideAddress(), serverFrom)) << Logs();
    const double foundDead = SecondsSince(cut);
    ASSERT_TRUE(WaitLog(host, "salesposter", " running", 0, kPostedMs)) << Logs();
    ASSERT_TRUE(WaitPosted(2)) << Logs();
    const double posted = SecondsSince(cut);
    ExpectEachReceiptPostedOnce(2);
    std::cout << "dead holder found after " << foundDead << " s; the receipt sold meanwhile posted "
              << posted << " s after the cut\n";
    RecordProperty("FoundDeadS", std::to_string(foundDead));
    RecordProperty("PostedS", std::to_string(posted));
}

// tillserver's machine falls silent for longer than the bound while the
// register sells: salesposter, which has nothing to send, finds its server
// gone, and tillserver its holder; the service tries again by itself, and
// once the cable is back it takes its set again and posts what was sold.
TEST_F(DeadPeers, AServiceWhoseServerFallsSilentFindsItGoneAndPostsAgainOnceTheCableIsBack) {
    SetUpFolder(inside, ns.HostAddress(), ns.InsideAddress(), ns.HostAddress(), ns.InsideAddress());
    SetUpFolder(host, "127.0.0.1", "127.0.0.1", "", ns.InsideAddress());
    StartAndPostTheFirstReceipt(insideServer, inside, hostPoster, host);
    if (HasFatalFailure()) return;

    const std::size_t posterFrom = Log(host, "salesposter").size();
    const std::size_t serverFrom = Log(inside, "tillserver").size();
    ASSERT_TRUE(ns.Cut()) << ns.WhyNot();
    const TClock::time_point cut = TClock::now();
    Sell(2);
    ASSERT_TRUE(WaitLog(host, "salesposter", "the ECR server went away", posterFrom, kFoundDeadMs)) << Logs();
    const double foundDead = SecondsSince(cut);
    ASSERT_TRUE(WaitPeerGone(inside, ns.HostAddress(), serverFrom)) << Logs();
    // A try of its own meets the silence too; the cable comes back while it waits.
    ASSERT_TRUE(WaitLog(host, "salesposter", "by itself after reason", posterFrom)) << Logs();
    EXPECT_EQ(DocumentCount(), 1u);
    EXPECT_FALSE(WaitPosted(2, 5000));
    const double cutFor = SecondsSince(cut);
    ASSERT_TRUE(ns.Mend()) << ns.WhyNot();
    const TClock::time_point mended = TClock::now();
    ASSERT_TRUE(WaitPosted(2)) << Logs();
    const double resumed = SecondsSince(mended);
    ExpectEachReceiptPostedOnce(2);
    std::cout << "silent server found after " << foundDead << " s; cut for " << cutFor
              << " s; the receipt sold meanwhile posted " << resumed << " s after the cable was back\n";
    RecordProperty("FoundDeadS", std::to_string(foundDead));
    RecordProperty("ResumedS", std::to_string(resumed));
}

// The database server's machine falls silent while the service and
// tillserver run on the other machine and the register sells: the service,
// waiting on the database for the posting of the sale (and asking it every
// few seconds), finds it gone within the bound, logs it, stops as "the
// database went away" and tries again by itself; once the cable is back it
// posts what was sold, once.
TEST_F(DeadPeers, AServiceWhoseDatabaseFallsSilentFindsItGoneAndPostsAgainOnceTheCableIsBack) {
    SetUpFolder(inside, ns.HostAddress(), "127.0.0.1", "", "127.0.0.1");
    StartAndPostTheFirstReceipt(insideServer, inside, insidePoster, inside);
    if (HasFatalFailure()) return;

    const std::size_t posterFrom = Log(inside, "salesposter").size();
    ASSERT_TRUE(ns.Cut()) << ns.WhyNot();
    const TClock::time_point cut = TClock::now();
    Sell(2);
    ASSERT_TRUE(WaitLog(inside, "salesposter", "the database went away", posterFrom, kFoundDeadMs)) << Logs();
    const double foundDead = SecondsSince(cut);
    EXPECT_NE(Log(inside, "salesposter").find("database connection lost: ", posterFrom), std::string::npos)
        << "the reason is logged";
    ASSERT_TRUE(WaitLog(inside, "salesposter", "by itself after reason", posterFrom)) << Logs();
    EXPECT_EQ(DocumentCount(), 1u);
    const double cutFor = SecondsSince(cut);
    ASSERT_TRUE(ns.Mend()) << ns.WhyNot();
    const TClock::time_point mended = TClock::now();
    ASSERT_TRUE(WaitPosted(2, 4 * kPostedMs)) << Logs();
    const double resumed = SecondsSince(mended);
    ExpectEachReceiptPostedOnce(2);
    // What the server kept of the lost connection (its transactions, their
    // locks) was ended by the service itself.
    EXPECT_NE(Log(inside, "salesposter").find(") ended at the server", posterFrom), std::string::npos) << Logs();
    std::cout << "silent database found after " << foundDead << " s; cut for " << cutFor
              << " s; the receipt sold meanwhile posted " << resumed << " s after the cable was back\n";
    RecordProperty("FoundDeadS", std::to_string(foundDead));
    RecordProperty("ResumedS", std::to_string(resumed));
}

} // namespace
