// A register that answers its take later than the take window while
// another one sells: the ECR server and the sales posting service as the
// real programs, the registers simulated in this process at 9600 baud with
// wire time, straight on their pseudo-terminal or behind a USB-serial
// adapter that passes bytes in 16 ms batches, the real database. The late
// answer ends up in the other register's turn; every record a register was
// told is taken is posted once, under that register, and nothing under the
// other, also across a kill of the server.
#include "salesposter/testing/SalesDb.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/PtyRelay.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WaitFor.h"
#include "tillserver/SrvConfig.h"
#include "tools/ecrsim/EcrRequests.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

struct TLateCase {
    const char* Name;
    int AdapterLatencyMs; // 0: the server on the line's own pty
    int LateByMs;         // ECR 1's pause before each block: past the window either way
};
void PrintTo(const TLateCase& c, std::ostream* os) { *os << c.Name; }

class LateAnswers : public ::testing::TestWithParam<TLateCase> {
protected:
    void SetUp() override {
        sim.AddEcr(1);
        sim.AddEcr(2);
        sim.SetLine(9600, true);
        sim.Start();
        std::string portPath = sim.PortName();
        if (GetParam().AdapterLatencyMs > 0) {
            relay = std::make_unique<TPtyRelay>(sim.PortName(), dir.File("ttyUSB0"),
                                                TPtyRelay::TOptions{.LatencyMs = GetParam().AdapterLatencyMs});
            portPath = relay->NodePath();
        }

        database.Connect(db);
        SeedSalesData(db);
        WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\nServerName=LOCALHOST\nProtocol=Local\nDatabaseName=" +
                                                   database.Path() + "\nDefaultUser=" + TestServer().User +
                                                   "\nDefaultPassword=" + TestServer().Password + "\n");
        WriteFileBytes(dir.File("tillserver.INI"), "[Options]\nPortPath=" + portPath + "\n");
        const std::uint16_t port = FreeTcpPort();
        {
            TSrvConfig config(dir.File("tillserver"));
            config.Record.TcpPort = port;
            config.Record.Speed = 9600;
            ASSERT_TRUE(config.SaveRecord());
        }
        TChildProgram setup(SERVICESETUP_PROGRAM, dir.Path(),
                            {"--dir", dir.Path(), "--port", std::to_string(port), "salesposter", "1", "2"});
        ASSERT_EQ(setup.Wait(30000), 0);

        StartServer();
        poster = std::make_unique<TChildProgram>(SALESPOSTER_PROGRAM, dir.Path());
        ASSERT_TRUE(WaitChildLog(dir.Path(), "salesposter", " running", 0)) << Log("salesposter");
    }

    void TearDown() override {
        for (auto* program : {poster.get(), server.get()}) {
            if (!program) continue;
            program->Signal(SIGTERM);
            EXPECT_EQ(program->Wait(30000), 0);
        }
    }

    std::string Log(const std::string& name) const { return ChildLog(dir.Path(), name); }

    // ECR 1 sells bread, ECR 2 juice: kReceipts receipts each.
    struct TSeller {
        int Ecr;
        const char* Plu;
        const char* Price;
        TDocLine Line;
    };
    static constexpr int kReceipts = 10;
    const std::vector<TSeller> sellers{{1, "7", "2.50", Line(7, "2.50", "1", "2.50", 128, 2)},
                                       {2, "20", "4.95", Line(20, "4.95", "1", "4.95", 128, 1)}};
    void QueueReceipts() {
        for (int k = 0; k < kReceipts; ++k) {
            for (const auto& s : sellers) {
                sim.QueueRequest(s.Ecr, SaleLine("0", s.Plu, s.Price, "1"));
                sim.QueueRequest(s.Ecr, ReceiptPaymentRecord({.Bon = std::to_string(k + 1),
                                                              .Base = s.Price,
                                                              .Amounts = {s.Price},
                                                              .Paid = s.Price}));
            }
        }
    }
    // Every receipt in a document of its own register, with its line alone.
    void ExpectEveryReceiptOnceUnderItsRegister() {
        for (const auto& s : sellers) {
            ASSERT_TRUE(WaitFor([&] { return Documents(db, s.Ecr).size() >= kReceipts; }, 60000))
                << "ECR " << s.Ecr << "\n" << Log("tillserver") << Log("salesposter");
            const auto docs = Documents(db, s.Ecr);
            EXPECT_EQ(docs.size(), static_cast<std::size_t>(kReceipts)) << "ECR " << s.Ecr;
            for (const TDocHead& doc : docs) {
                EXPECT_EQ(DocLines(db, doc.Id), std::vector<TDocLine>{s.Line}) << "ECR " << s.Ecr << " Bon " << doc.Bon;
                EXPECT_EQ(doc.Totals[0], *Currency::Parse(s.Price)) << "ECR " << s.Ecr << " Bon " << doc.Bon;
            }
            EXPECT_TRUE(StagedLines(db, s.Ecr).empty()) << "ECR " << s.Ecr;
        }
        EXPECT_EQ(Occurrences(Log("tillserver"), "Repeated block"), 0u) << Log("tillserver");
    }
    void StartServer() {
        const std::size_t from = Log("tillserver").size();
        server = std::make_unique<TChildProgram>(TILLSERVER_PROGRAM, dir.Path());
        ASSERT_TRUE(WaitChildLog(dir.Path(), "tillserver", " started on ", from, 30000)) << Log("tillserver");
    }


    TEcrSimulator sim;
    TTempDir dir;
    std::unique_ptr<TPtyRelay> relay;
    TTestDatabase database;
    TIBDatabase db;
    std::unique_ptr<TChildProgram> server;
    std::unique_ptr<TChildProgram> poster;
};

// ECR 1 answers late, so its blocks come in ECR 2's turns while ECR 2
// sells; then ECR 1 answers in time again.
TEST_P(LateAnswers, EveryRecordIsPostedOnceUnderItsOwnRegister) {
    sim.SetReplyDelay(1, GetParam().LateByMs);
    QueueReceipts();
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.PendingRequests(2) == 0; }, 60000))
        << "ECR 2 is served while ECR 1 answers late\n" << Log("tillserver");
    EXPECT_GT(sim.Stats(1).Takes, 10);
    sim.SetReplyDelay(1, 0);
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.PendingRequests(1) == 0; }, 60000)) << Log("tillserver");
    ExpectEveryReceiptOnceUnderItsRegister();
    // ECR 1's first sale waits at the register the whole time: said once,
    // its idle reply and the turn that learns the serials besides.
    EXPECT_LE(Occurrences(Log("tillserver"), "Not taken in the turn of ECR"), 4u) << Log("tillserver");
}

// The server is killed while ECR 1 answers late and ECR 2 sells, and comes
// back with the serials it learned: what either register was told is taken
// is posted once under it, nothing under the other.
TEST_P(LateAnswers, AKilledServerComesBackKnowingWhoseBlockIsWhose) {
    // Both answered in time: their serials are learned and saved.
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.Stats(1).AcksReceived >= 2 && sim.Stats(2).AcksReceived >= 2; },
                              30000));
    sim.SetReplyDelay(1, GetParam().LateByMs);
    QueueReceipts();
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.Stats(2).RequestsDelivered >= kReceipts; }, 60000))
        << Log("tillserver");
    server->Signal(SIGKILL);
    ASSERT_EQ(server->Wait(10000), 128 + SIGKILL);
    StartServer();
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.PendingRequests(2) == 0; }, 60000)) << Log("tillserver");
    sim.SetReplyDelay(1, 0);
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.PendingRequests(1) == 0; }, 60000)) << Log("tillserver");
    ExpectEveryReceiptOnceUnderItsRegister();
}

INSTANTIATE_TEST_SUITE_P(Lines, LateAnswers,
                         ::testing::Values(TLateCase{"OnTheLinesOwnPort", 0, 70},
                                           TLateCase{"BehindAUsbAdapter", 16, 40}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
