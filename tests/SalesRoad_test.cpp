// The road of a sale from the register to its document when the line, a
// program or the database server misbehaves: the ECR server, the sales
// posting service and the card service as the real programs, the registers
// simulated in this process on a pseudo-terminal at 4800 baud with wire
// time, the real database (a database server of the test's own where it is
// stopped). A program or the database server is stopped by its process id;
// the register misses an ACK; a sale repeats an old block counter. Every
// record the register was told is taken reaches its document once.
#include "common/ServerMsg.h"
#include "common/ServerProtocol.h"
#include "salesposter/testing/SalesDb.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/PrivateFirebird.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WaitFor.h"
#include "tillserver/SrvConfig.h"
#include "tools/ecrsim/EcrRequests.h"
#include "tools/ecrsim/EcrSimulator.h"
#include "zizediziv/testing/CardData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace {

Currency C(const char* text) { return *Currency::Parse(text); }

class SalesRoad : public ::testing::Test {
protected:
    // On a database server of the test's own, to stop and start it.
    virtual bool PrivateServer() const { return false; }
    // The size of a file system of the test's own that holds the database
    // file (on the test's own server), to fill; 0: the server's folder.
    virtual std::size_t DatabaseDiskBytes() const { return 0; }

    void SetUp() override {
        sim.AddEcr(1);
        sim.AddEcr(2);
        sim.SetLine(4800, true);
        sim.Start();

        if (DatabaseDiskBytes() != 0) {
            disk = std::make_unique<TSmallFileSystem>(DatabaseDiskBytes());
            if (!disk->Mounted()) GTEST_SKIP() << disk->Why();
            firebird = std::make_unique<TPrivateFirebird>();
            database = std::make_unique<TTestDatabase>(*firebird, disk->File("sales.fdb"));
        } else if (PrivateServer()) {
            firebird = std::make_unique<TPrivateFirebird>();
            database = std::make_unique<TTestDatabase>(*firebird);
        } else {
            database = std::make_unique<TTestDatabase>();
        }
        database->Connect(db);
        SeedSalesData(db);
        const std::string where = firebird ? "ServerName=" + firebird->ServerName() + "\nProtocol=TCP/IP\n"
                                           : std::string("ServerName=LOCALHOST\nProtocol=Local\n");
        WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\n" + where + "DatabaseName=" + database->Path() +
                                                   "\nDefaultUser=" + TestServer().User +
                                                   "\nDefaultPassword=" + TestServer().Password + "\n");
        WriteFileBytes(dir.File("tillserver.INI"), "[Options]\nPortPath=" + sim.PortName() + "\n");
        port = FreeTcpPort();
        {
            TSrvConfig config(dir.File("tillserver"));
            config.Record.TcpPort = port;
            ASSERT_TRUE(config.SaveRecord());
        }
        // The card service serves ECR 2 too, whose sales nobody posts.
        for (auto [name, ecrs] : {std::pair<const char*, std::vector<std::string>>{"Zizediziv", {"1", "2"}},
                                  {"salesposter", {"1"}}}) {
            std::vector<std::string> args{"--dir", dir.Path(), "--port", std::to_string(port), name};
            args.insert(args.end(), ecrs.begin(), ecrs.end());
            TChildProgram setup(SERVICESETUP_PROGRAM, dir.Path(), args);
            ASSERT_EQ(setup.Wait(30000), 0) << name;
        }
        StartServer();
    }

    void StartServer() {
        const std::size_t from = Log("tillserver").size();
        server = std::make_unique<TChildProgram>(TILLSERVER_PROGRAM, dir.Path());
        ASSERT_TRUE(
            WaitFor([&] { return Log("tillserver").find(" started on ", from) != std::string::npos; }, 30000))
            << Log("tillserver");
    }
    // A card payment of 1.00 that the card service grants, from the account.
    std::string GrantedPayment(TTestAccount& account) {
        AddTestAccount(db, account);
        return CardPaymentRequest(account.CardNum, "1.00", "");
    }
    std::string GrantedPayment() {
        TTestAccount account;
        return GrantedPayment(account);
    }
    // Stops the service by its pid, at once.
    void Kill(const std::string& name) {
        services[name]->Signal(SIGKILL);
        ASSERT_EQ(services[name]->Wait(10000), 128 + SIGKILL);
    }

    void TearDown() override {
        for (auto& [name, s] : services)
            if (s->Alive()) s->Signal(SIGTERM);
        for (auto& [name, s] : services)
            s->Wait(30000);
        services.clear();
        if (!server) return; // skipped before it started
        server->Signal(SIGTERM);
        EXPECT_EQ(server->Wait(30000), 0);
    }

    std::string Log(const std::string& name) const { return ChildLog(dir.Path(), name); }
    // Starts the service and waits until it has taken its sets.
    void Start(const std::string& name) {
        const std::size_t from = Log(name).size();
        services[name] = std::make_unique<TChildProgram>(
            name == "salesposter" ? SALESPOSTER_PROGRAM : ZIZEDIZIV_PROGRAM, dir.Path());
        ASSERT_TRUE(WaitChildLog(dir.Path(), name, " running", from)) << Log(name);
    }

    // Both services up, and a first receipt of ECR 1 posted.
    void PostAFirstReceipt() {
        Start("Zizediziv");
        Start("salesposter");
        sim.QueueRequest(1, SaleLine("0", "7", "2.50", "1"));
        sim.QueueRequest(1, ReceiptPaymentRecord({.Base = "2.50", .Amounts = {"2.50"}, .Paid = "2.50"}));
        ASSERT_EQ(WaitDocuments(1).size(), 1u) << Log("salesposter");
    }

    // One request on a connection of the test's own, and the server's reply.
    TServerMsg Ask(TTcpPeer& peer, int set, int cop) {
        std::string msg;
        EXPECT_TRUE(PackMsg(msg, static_cast<std::uint8_t>(set), static_cast<std::uint8_t>(cop), 1, 0, {}, {}));
        EXPECT_TRUE(peer.Send(FrameOf(msg)));
        const std::string length = peer.Read(1);
        TServerMsg reply;
        if (length.size() != 1) return reply;
        EXPECT_TRUE(UnpackMsg(peer.Read(static_cast<unsigned char>(length[0])), reply));
        return reply;
    }
    // True when the server has set 1 of ECR 1 free: taken here and given back.
    bool Set1Free() {
        TTcpPeer peer = TTcpPeer::Connect(port);
        if (!peer.Valid() || Ask(peer, SET_SALES, COP_REQ).Err != ERR_NONE) return false;
        return Ask(peer, SET_SALES, COP_DISC).Err == ERR_NONE;
    }

    // The ECR's documents once there are n of them (fewer after the bound).
    std::vector<TDocHead> WaitDocuments(std::size_t n) {
        WaitFor([&] { return Documents(db, 1).size() >= n; }, 60000);
        return Documents(db, 1);
    }
    static Currency Sum(const std::vector<TDocLine>& lines) {
        Currency sum;
        for (const TDocLine& l : lines)
            sum += l.Total + l.NadbOtst;
        return sum;
    }
    // The sale lines the service took for the document, in the server's line order.
    std::vector<std::string> Sales(const TDocHead& doc) {
        std::vector<std::string> sales;
        for (const std::string& row : LoggedRecords(db, 1, doc.DocSrvId))
            if (row.rfind("128 ", 0) == 0) sales.push_back(row);
        return sales;
    }

    TEcrSimulator sim;
    TTempDir dir;
    std::unique_ptr<TSmallFileSystem> disk; // outlives the server and the database on it
    std::unique_ptr<TPrivateFirebird> firebird;
    std::unique_ptr<TTestDatabase> database;
    TIBDatabase db;
    std::uint16_t port = 0;
    std::unique_ptr<TChildProgram> server;
    std::map<std::string, std::unique_ptr<TChildProgram>> services;
};

// The card service keeps the register polled while the sales service is
// down: the register is told at once that its records are taken and goes
// on (a card payment after the receipt is answered at once), the server
// keeps the records, and the receipt reaches its document once the sales
// service is back, whole and in its order.
TEST_F(SalesRoad, AReceiptSoldWhileThePosterIsDownIsPostedWholeInItsOrderWhenItIsBack) {
    ASSERT_NO_FATAL_FAILURE(PostAFirstReceipt());

    Kill("salesposter");
    ASSERT_TRUE(WaitFor([&] { return Set1Free(); }, 10000));
    sim.QueueRequest(1, SaleLine("0", "8", "10.00", "1"));
    sim.QueueRequest(1, SaleLine("0", "7", "2.50", "2"));
    sim.QueueRequest(1, SaleLine("0", "20", "4.95", "1"));
    sim.QueueRequest(1, ReceiptPaymentRecord({.Base = "19.95", .Amounts = {"19.95"}, .Paid = "19.95"}));
    sim.QueueRequest(1, GrantedPayment());
    // The card service answers the payment behind the receipt.
    ASSERT_TRUE(sim.WaitUntil([&] { return !sim.Received(1).empty(); }, 20000)) << Log("tillserver");
    EXPECT_EQ(sim.PendingRequests(1), 0u);
    EXPECT_EQ(Occurrences(Log("tillserver"), "Records of ECR 1 are kept for the next holder of SET 1"), 1u)
        << "said once for the ECR: " << Log("tillserver");

    Start("salesposter");
    auto docs = WaitDocuments(2);
    ASSERT_EQ(docs.size(), 2u) << Log("salesposter") << Log("tillserver");
    EXPECT_EQ(docs[1].Totals[0], C("19.95"));
    const auto lines = DocLines(db, docs[1].Id);
    EXPECT_EQ(lines, (std::vector<TDocLine>{Line(7, "2.50", "2", "5.00", 128, 2), Line(8, "10.00", "1", "10.00", 128, 2),
                                            Line(20, "4.95", "1", "4.95", 128, 1)}));
    EXPECT_EQ(Sum(lines), C("19.95"));
    // In the order the register sold them, one block after the other.
    EXPECT_EQ(Sales(docs[1]), (std::vector<std::string>{"128 2 8;10;1;", "128 3 7;2.5;2;", "128 4 20;4.95;1;"}));
    EXPECT_EQ(sim.Received(1).size(), 1u) << "the payment's answer, once";
    EXPECT_NE(Log("tillserver").find("Kept records of ECR 1 handed over to client"), std::string::npos);
}

// The sales service took its sets and was killed before the register sold
// anything: the register's sales meanwhile are kept all the same, and a
// card payment behind them is answered; once the service is back they are
// posted.
TEST_F(SalesRoad, SalesWhileAPosterThatNeverSawASaleIsDownArePostedWhenItIsBack) {
    Start("Zizediziv");
    Start("salesposter");
    // Its connection ends with it, and the server frees its sets at once;
    // nothing here may take set 1 to see that, as a take marks the
    // register posted.
    Kill("salesposter");
    sim.QueueRequest(1, SaleLine("0", "8", "10.00", "1"));
    sim.QueueRequest(1, SaleLine("0", "7", "2.50", "2"));
    sim.QueueRequest(1, ReceiptPaymentRecord({.Base = "15.00", .Amounts = {"15.00"}, .Paid = "15.00"}));
    sim.QueueRequest(1, GrantedPayment());
    ASSERT_TRUE(sim.WaitUntil([&] { return !sim.Received(1).empty(); }, 8000))
        << "the card payment is answered\n" << Log("tillserver") << Log("Zizediziv");
    EXPECT_EQ(sim.PendingRequests(1), 0u);

    Start("salesposter");
    auto docs = WaitDocuments(1);
    ASSERT_EQ(docs.size(), 1u) << Log("salesposter") << Log("tillserver");
    EXPECT_EQ(docs[0].Totals[0], C("15.00"));
    EXPECT_EQ(Sales(docs[0]), (std::vector<std::string>{"128 0 8;10;1;", "128 1 7;2.5;2;"}));
    EXPECT_EQ(Sum(DocLines(db, docs[0].Id)), C("15.00"));
}

// What a killed sales service leaves on the register's turn, with the
// case it was killed in.
enum class TLeftByTheKill {
    // An answer block the register never acknowledged, just before.
    UnacknowledgedAnswer,
    // An item request waiting for the service's answer.
    WaitingItemRequest,
};

class SalesRoadAfterAKill : public SalesRoad, public ::testing::WithParamInterface<TLeftByTheKill> {};

// The card payment that the register sends half a second after the sales
// service's connection went, queued behind a sale and its close, is
// answered and charged once; the sale and the close are kept and posted
// once the service is back.
TEST_P(SalesRoadAfterAKill, ACardPaymentBehindASaleAndItsCloseIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(PostAFirstReceipt());
    switch (GetParam()) {
    case TLeftByTheKill::UnacknowledgedAnswer:
        sim.InjectNoAck(1, 1);
        sim.QueueRequest(1, GrantedPayment());
        ASSERT_TRUE(
            WaitFor([&] { return Log("tillserver").find("OnLine SndErr: TimeOut") != std::string::npos; }, 20000))
            << Log("tillserver");
        break;
    case TLeftByTheKill::WaitingItemRequest:
        services["salesposter"]->Signal(SIGSTOP);
        sim.QueueRequest(1, ItemRequest("1", "7", "0", "1"));
        ASSERT_TRUE(sim.WaitUntil([&] { return sim.PendingRequests(1) == 0; }, 20000));
        break;
    }
    Kill("salesposter");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    TTestAccount payer;
    sim.QueueRequest(1, SaleLine("0", "8", "10.00", "1"));
    sim.QueueRequest(1, ReceiptPaymentRecord({.Base = "10.00", .Amounts = {"10.00"}, .Paid = "10.00"}));
    sim.QueueRequest(1, GrantedPayment(payer));
    ASSERT_TRUE(sim.WaitUntil([&] { return !sim.Received(1).empty(); }, 20000))
        << "the card payment is answered\n" << Log("tillserver") << Log("Zizediziv");
    EXPECT_EQ(sim.PendingRequests(1), 0u);
    EXPECT_TRUE(WaitFor([&] { return AccountMoney(db, payer.AccID, "Saldo") == C("99"); }, 10000))
        << "charged once its answer reached the register\n" << Log("Zizediziv");

    Start("salesposter");
    const auto docs = WaitDocuments(2);
    ASSERT_EQ(docs.size(), 2u) << Log("salesposter") << Log("tillserver");
    EXPECT_EQ(docs[1].Totals[0], C("10.00"));
    EXPECT_EQ(DocLines(db, docs[1].Id), (std::vector<TDocLine>{Line(8, "10.00", "1", "10.00", 128, 2)}));
    EXPECT_EQ(sim.Received(1).size(), 1u) << "the payment's answer, once";
    EXPECT_EQ(AccountMoney(db, payer.AccID, "Saldo"), C("99"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SalesRoadAfterAKill,
                         ::testing::Values(TLeftByTheKill::UnacknowledgedAnswer, TLeftByTheKill::WaitingItemRequest),
                         [](const ::testing::TestParamInfo<TLeftByTheKill>& info) {
                             return info.param == TLeftByTheKill::UnacknowledgedAnswer ? "UnacknowledgedAnswer"
                                                                                       : "WaitingItemRequest";
                         });

// The register misses the server's ACK of an item request and sends it
// again with the same block counter: it is answered again, its line staged once.
TEST_F(SalesRoad, AnItemRequestTheRegisterSendsAgainIsAnsweredAgainAndPostedOnce) {
    Start("salesposter");
    sim.InjectLostAck(1, 1);
    sim.QueueRequest(1, ItemRequest("1", "7", "0", "1"));
    sim.QueueRequest(1, ReceiptPaymentRecord({.Base = "2.50", .Amounts = {"2.50"}, .Paid = "2.50"}));
    auto docs = WaitDocuments(1);
    ASSERT_EQ(docs.size(), 1u) << Log("salesposter");
    EXPECT_EQ(sim.Received(1).size(), 2u) << "both requests answered";
    EXPECT_EQ(docs[0].Totals[0], C("2.50"));
    const auto lines = DocLines(db, docs[0].Id);
    EXPECT_EQ(lines, (std::vector<TDocLine>{Line(7, "2.50", "1", "2.50", 4, 2)}));
    EXPECT_EQ(Sum(lines), docs[0].Totals[0]);
}

// A sale, nine item requests and the same sale again: the block counter has
// come round to the first sale's, the text is the same, and it is a sale of
// its own all the same.
TEST_F(SalesRoad, ASaleAfterNineOtherBlocksIsPostedThoughItMatchesTheFirstSale) {
    Start("salesposter");
    sim.QueueRequest(1, SaleLine("0", "7", "2.50", "1"));
    for (int k = 0; k < 9; ++k)
        sim.QueueRequest(1, ItemRequest("1", "20", "0", "1"));
    sim.QueueRequest(1, SaleLine("0", "7", "2.50", "1"));
    sim.QueueRequest(1, ReceiptPaymentRecord({.Base = "49.55", .Amounts = {"49.55"}, .Paid = "49.55"}));
    auto docs = WaitDocuments(1);
    ASSERT_EQ(docs.size(), 1u) << Log("salesposter");
    EXPECT_EQ(docs[0].Totals[0], C("49.55"));
    const auto lines = DocLines(db, docs[0].Id);
    EXPECT_EQ(Sum(lines), C("49.55")) << Log("tillserver");
    EXPECT_EQ(Sales(docs[0]).size(), 2u);
}

// --- Stops of a program or of the database server while records flow ----------------------

class SalesRoadOnItsOwnServer : public SalesRoad {
protected:
    bool PrivateServer() const override { return true; }
};

// The records the register sells after the database server went away are
// confirmed to it and kept by the ECR server; the sales service meets the
// lost database and stops without saying a record is staged. Started again
// once the server is back, it gets every record not yet staged: each line
// once, in the order sold, the document's total that of its lines.
TEST_F(SalesRoadOnItsOwnServer, TheDatabaseServerStoppedWhileAReceiptFlowsLosesNoRecordTheRegisterWasToldOf) {
    Start("Zizediziv");
    Start("salesposter");
    sim.QueueRequest(1, SaleLine("0", "7", "2.50", "1"));
    sim.QueueRequest(1, SaleLine("0", "8", "10.00", "1"));
    sim.QueueRequest(1, SaleLine("0", "20", "4.95", "1"));
    sim.QueueRequest(1, ReceiptPaymentRecord({.Base = "17.45", .Amounts = {"17.45"}, .Paid = "17.45"}));
    // Gone after the register's first line, while the others go out.
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.PendingRequests(1) <= 3; }, 20000));
    firebird->Kill(SIGKILL);
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.PendingRequests(1) == 0; }, 20000)) << "the register goes on";
    ASSERT_TRUE(WaitFor([&] { return Log("salesposter").find("database connection lost") != std::string::npos; },
                        30000))
        << Log("salesposter");

    firebird->Start();
    Kill("salesposter");
    Start("salesposter");
    try {
        db.Close();
    } catch (const EIBError&) {
    }
    database->Connect(db);
    auto docs = WaitDocuments(1);
    ASSERT_EQ(docs.size(), 1u) << Log("salesposter") << Log("tillserver");
    EXPECT_EQ(docs[0].Totals[0], C("17.45"));
    const auto lines = DocLines(db, docs[0].Id);
    EXPECT_EQ(lines, (std::vector<TDocLine>{Line(7, "2.50", "1", "2.50", 128, 2), Line(8, "10.00", "1", "10.00", 128, 2),
                                            Line(20, "4.95", "1", "4.95", 128, 1)}));
    EXPECT_EQ(Sum(lines), C("17.45"));
    EXPECT_EQ(Sales(docs[0]), (std::vector<std::string>{"128 0 7;2.5;1;", "128 1 8;10;1;", "128 2 20;4.95;1;"}));
}

// --- A full disk under the database -----------------------------------------------------

class SalesRoadOnAFullDisk : public SalesRoad {
protected:
    std::size_t DatabaseDiskBytes() const override { return 24u << 20; }

    // Fills the disk, then the database's free pages and what its tables'
    // pages have left (rows of an ECR no test sells on, in a table every
    // record writes), so that the next record needs space the disk does
    // not have; the error of the write that found it full.
    EIBError FillDisk() {
        disk->Fill();
        TIBTransaction t(db, kTpbReadCommitted);
        t.StartTransaction();
        db.ExecuteImmediate(t, "CREATE TABLE Filler (B VARCHAR(8000))");
        t.Commit();
        std::optional<EIBError> full;
        // A row a commit: the one that fails gives back no more than its page.
        for (const std::string& row :
             {std::string("INSERT INTO Filler VALUES (LPAD('', 8000, UUID_TO_CHAR(GEN_UUID())))"),
              std::string("INSERT INTO StagedRecords (Ecr, DocSrvID, DocLine, Buff, Staged) VALUES "
                          "(99, GEN_ID(DOC_ID_GEN, 1), 1, LPAD('', 100, UUID_TO_CHAR(GEN_UUID())), CURRENT_TIMESTAMP)")})
            try {
                for (;;) {
                    t.StartTransaction();
                    db.ExecuteImmediate(t, row);
                    t.Commit();
                }
            } catch (const EIBError& e) {
                t.Rollback();
                full = e;
            }
        return *full;
    }
};

// The database's disk fills while the register sells: the register is told
// of every record and goes on, the sales service stops without saying
// that the record the database could not take is staged, and tries again
// by itself while the disk stays full. Once there is space, every receipt
// reaches a document of its own, whole, with its receipt number; no line
// is left over and none is posted twice.
TEST_F(SalesRoadOnAFullDisk, ReceiptsSoldWhileTheDatabasesDiskIsFullArePostedOnceEachInItsOwnDocument) {
    Start("Zizediziv");
    Start("salesposter");
    int receipts = 0;
    auto sell = [&] {
        ++receipts;
        sim.QueueRequest(1, SaleLine("0", "7", "2.50", "1"));
        sim.QueueRequest(1, SaleLine("0", "8", "10.00", "1"));
        sim.QueueRequest(1, ReceiptPaymentRecord(
                                {.Bon = std::to_string(receipts), .Base = "12.50", .Amounts = {"12.50"}, .Paid = "12.50"}));
        ASSERT_TRUE(sim.WaitUntil([&] { return sim.PendingRequests(1) == 0; }, 30000)) << "the register goes on";
    };
    sell();
    ASSERT_EQ(WaitDocuments(1).size(), 1u) << Log("salesposter");

    const std::size_t from = Log("salesposter").size();
    const EIBError full = FillDisk();
    EXPECT_FALSE(FailsForGood(full)) << full.what();
    auto met = [&] { return Log("salesposter").find("No space left on device", from) != std::string::npos; };
    // Receipts until the database meets the full disk, then two more.
    while (!met() && receipts < 80)
        sell();
    ASSERT_TRUE(met()) << "the database never met the full disk\n" << Log("salesposter");
    sell();
    sell();
    // Started again by itself, it meets the full disk again.
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::size_t again = Log("salesposter").find("by itself after reason 1", from);
            return again != std::string::npos &&
                   Log("salesposter").find("No space left on device", again) != std::string::npos;
        },
        60000))
        << Log("salesposter");

    disk->Free();
    const std::vector<TDocHead> docs = WaitDocuments(static_cast<std::size_t>(receipts));
    ASSERT_EQ(docs.size(), static_cast<std::size_t>(receipts)) << Log("salesposter") << Log("tillserver");
    for (std::size_t k = 0; k < docs.size(); ++k) {
        SCOPED_TRACE("receipt " + std::to_string(k + 1));
        EXPECT_EQ(docs[k].Bon, static_cast<int>(k + 1));
        EXPECT_EQ(docs[k].Totals[0], C("12.50"));
        EXPECT_EQ(DocLines(db, docs[k].Id), (std::vector<TDocLine>{Line(7, "2.50", "1", "2.50", 128, 2),
                                                                  Line(8, "10.00", "1", "10.00", 128, 2)}));
    }
    EXPECT_TRUE(StagedLines(db, 1).empty()) << "no line left over";
}

// The sales service killed by its pid while the register's records come
// in, then the ECR server killed while it keeps what came after: each
// started again, every record the register was told of reaches its
// document once, in its order.
TEST_F(SalesRoad, RecordsInFlightAtAKillOfTheServiceAndKeptAtAKillOfTheServerArePostedOnce) {
    Start("Zizediziv");
    Start("salesposter");
    sim.QueueRequest(1, SaleLine("0", "7", "2.50", "1"));
    sim.QueueRequest(1, SaleLine("0", "8", "10.00", "1"));
    sim.QueueRequest(1, SaleLine("0", "20", "4.95", "1"));
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.PendingRequests(1) <= 1; }, 20000));
    Kill("salesposter");
    sim.QueueRequest(1, SaleLine("0", "7", "2.50", "3"));
    sim.QueueRequest(1, ReceiptPaymentRecord({.Base = "24.95", .Amounts = {"24.95"}, .Paid = "24.95"}));
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.PendingRequests(1) == 0; }, 20000));

    server->Signal(SIGKILL);
    ASSERT_EQ(server->Wait(10000), 128 + SIGKILL);
    StartServer();
    services["Zizediziv"]->Signal(SIGTERM); // it left when the server went
    services["Zizediziv"]->Wait(30000);
    Start("salesposter");
    auto docs = WaitDocuments(1);
    ASSERT_EQ(docs.size(), 1u) << Log("salesposter") << Log("tillserver");
    EXPECT_EQ(docs[0].Totals[0], C("24.95"));
    const auto lines = DocLines(db, docs[0].Id);
    EXPECT_EQ(lines, (std::vector<TDocLine>{Line(7, "2.50", "4", "10.00", 128, 2), Line(8, "10.00", "1", "10.00", 128, 2),
                                            Line(20, "4.95", "1", "4.95", 128, 1)}));
    EXPECT_EQ(Sum(lines), C("24.95"));
    EXPECT_EQ(Sales(docs[0]),
              (std::vector<std::string>{"128 0 7;2.5;1;", "128 1 8;10;1;", "128 2 20;4.95;1;", "128 3 7;2.5;3;"}));
}

// A register the card service serves and whose sales nobody posts (a till
// that only takes cards) is never held up: its records are dropped as
// before, and its card payment is answered.
TEST_F(SalesRoad, ARegisterWhoseSalesNobodyPostsKeepsWorking) {
    Start("Zizediziv");
    Start("salesposter");
    sim.QueueRequest(2, SaleLine("0", "7", "2.50", "1"));
    sim.QueueRequest(2, ReceiptPaymentRecord({.Base = "2.50", .Amounts = {"2.50"}, .Paid = "2.50"}));
    sim.QueueRequest(2, GrantedPayment());
    ASSERT_TRUE(sim.WaitUntil([&] { return !sim.Received(2).empty(); }, 20000))
        << Log("tillserver") << Log("Zizediziv") << sim.PendingRequests(2);
    EXPECT_EQ(sim.PendingRequests(2), 0u);
    EXPECT_EQ(Log("tillserver").find("Records of ECR 2 are kept"), std::string::npos);
    EXPECT_TRUE(Documents(db, 2).empty());
}

} // namespace

