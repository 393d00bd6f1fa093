// The hand-over of a long outage's backlog to the real sales posting
// service while the other registers go on selling: the ECR server and the
// service as the real programs, the registers simulated in this process on
// a pseudo-terminal, the real database. The service reads and posts at its
// own pace; the server must neither take it for dead nor make the other
// registers wait behind the backlog.
#include "common/ServerMsg.h"
#include "common/ServerProtocol.h"
#include "salesposter/testing/SalesDb.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WaitFor.h"
#include "tillserver/SalesKeep.h"
#include "tillserver/SrvConfig.h"
#include "tools/ecrsim/EcrRequests.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kLinesPerReceipt = 11;
// The server numbers of the kept receipts: far from those it draws itself.
constexpr int kFirstKeptDocument = 1000000;

// A journal of the server with `receipts` receipts of ECR 1 kept while its
// service was away, as the server forwards them: kLinesPerReceipt sales of
// bread at 2.50 and the close, each with its DocLine and DocSrvID.
void WriteKeptReceipts(const std::string& path, int receipts) {
    TSalesKeep keep;
    keep.Open(path);
    int block = 0;
    auto keepRecord = [&](int cop, const std::string& buff, int doc, int line) {
        TSalesKeep::TRecord r;
        r.Ecr = 1;
        r.DocSrvID = doc;
        r.DocLine = line;
        ASSERT_TRUE(PackMsg(r.Msg, SET_SALES, static_cast<std::uint8_t>(cop), 1, 0, {}, buff));
        keep.Keep(r, true);
    };
    for (int n = 0; n < receipts; ++n) {
        const int doc = kFirstKeptDocument + n;
        const std::string numbers = ";" + std::to_string(doc) + ";";
        for (int line = 1; line <= kLinesPerReceipt; ++line)
            keepRecord(COP_SALE, "100001;" + std::to_string(block++ % 10) + ";7;2.50;1;" + std::to_string(line) + numbers,
                       doc, line);
        std::string close = "100001;" + std::to_string(block++ % 10) + ";0;1;;" + std::to_string(n + 1) + ";1;27.50;27.50;";
        for (int k = 10; k <= 16; ++k)
            close += "0;";
        keepRecord(COP_CLOSE, close + "27.50;" + std::to_string(kLinesPerReceipt + 1) + numbers, doc,
                   kLinesPerReceipt + 1);
    }
}

class LongBacklog : public ::testing::Test {
protected:
    void SetUp() override {
        for (int ecr = 1; ecr <= 3; ++ecr)
            sim.AddEcr(ecr);
        sim.SetLine(38400, true);
        sim.Start();
        database.Connect(db);
        SeedSalesData(db);
        WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\nServerName=LOCALHOST\nProtocol=Local\nDatabaseName=" +
                                                   database.Path() + "\nDefaultUser=" + TestServer().User +
                                                   "\nDefaultPassword=" + TestServer().Password + "\n");
        WriteFileBytes(dir.File("tillserver.INI"), "[Options]\nPortPath=" + sim.PortName() + "\n");
        const std::uint16_t port = FreeTcpPort();
        TSrvConfig config(dir.File("tillserver"));
        config.Record.TcpPort = port;
        ASSERT_TRUE(config.SaveRecord());
        TChildProgram setup(SERVICESETUP_PROGRAM, dir.Path(),
                            {"--dir", dir.Path(), "--port", std::to_string(port), "salesposter", "1", "2", "3"});
        ASSERT_EQ(setup.Wait(30000), 0);
    }
    void TearDown() override {
        for (auto* program : {&poster, &server}) {
            if (!*program) continue;
            (*program)->Signal(SIGTERM);
            EXPECT_EQ((*program)->Wait(30000), 0);
        }
    }
    std::string Log(const std::string& name) const { return ChildLog(dir.Path(), name); }
    std::int64_t Documents(int ecr) {
        return ScalarInt(db, "SELECT COUNT(*) FROM DocH WHERE Ecr = " + std::to_string(ecr));
    }

    TEcrSimulator sim;
    TTempDir dir;
    TTestDatabase database;
    TIBDatabase db;
    std::unique_ptr<TChildProgram> server, poster;
};

// 30,000 kept records of ECR 1 go to the service, which stages them at the
// pace it posts, longer than the connections' user time-out; meanwhile
// ECRs 2 and 3 sell, and their receipts are posted while the backlog still
// runs. The service's connection is never cut, so the backlog is handed
// over once, and every kept receipt is posted once.
TEST_F(LongBacklog, ThirtyThousandKeptRecordsReachTheServiceWhileTheOtherRegistersArePosted) {
    constexpr int kReceipts = 30000 / (kLinesPerReceipt + 1);
    WriteKeptReceipts(dir.File("tillserver.jnl"), kReceipts);
    server = std::make_unique<TChildProgram>(TILLSERVER_PROGRAM, dir.Path());
    ASSERT_TRUE(WaitChildLog(dir.Path(), "tillserver", " started on ", 0));
    const auto start = TClock::now();
    poster = std::make_unique<TChildProgram>(SALESPOSTER_PROGRAM, dir.Path());
    ASSERT_TRUE(WaitChildLog(dir.Path(), "salesposter", " running", 0)) << Log("salesposter");

    // A receipt of each other register every few seconds, for as long as
    // the user time-out and more; each is posted while ECR 1's backlog runs.
    const int others = 8;
    for (int k = 1; k <= others; ++k) {
        for (int ecr : {2, 3}) {
            sim.QueueRequest(ecr, SaleLine("0", "8", "10.00", "1"));
            sim.QueueRequest(ecr, ReceiptPaymentRecord({.Base = "10.00", .Amounts = {"10.00"}, .Paid = "10.00"}));
        }
        ASSERT_TRUE(WaitFor([&] { return Documents(2) >= k && Documents(3) >= k; }, 10000))
            << "receipt " << k << " of ECRs 2 and 3 waits behind ECR 1's backlog; ECR 1 has "
            << Documents(1) << " documents\n"
            << Log("tillserver");
        EXPECT_LT(Documents(1), kReceipts) << "the backlog was over before receipt " << k;
        WaitFor([] { return false; }, 4000);
    }
    EXPECT_GT(TClock::now() - start, std::chrono::seconds(32)) << "past the connections' user time-out";

    ASSERT_TRUE(WaitFor([&] { return Documents(1) == kReceipts; }, 500000))
        << Documents(1) << " of " << kReceipts << " kept receipts posted\n"
        << Log("tillserver");
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM DocH WHERE Ecr = 1 AND Total0 <> 27.50"), 0);
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(DISTINCT DocSrvId) FROM DocH WHERE Ecr = 1"), kReceipts);
    const std::string log = Log("tillserver");
    EXPECT_EQ(Occurrences(log, "Kept records of ECR 1 handed over to client"), 1u) << log;
    EXPECT_EQ(Occurrences(log, " is gone: "), 0u) << log;
    EXPECT_EQ(Occurrences(Log("salesposter"), "Record staged already"), 0u);
    EXPECT_EQ(Documents(2), others);
    EXPECT_EQ(Documents(3), others);
}

} // namespace
