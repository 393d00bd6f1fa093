// receiptrelay stopped in the middle of a receipt and started again, as the
// real programs: the ECR server and the relay as child processes, the
// fiscal register simulated on a pseudo-terminal at 4800 baud with wire
// time, the real database. The stop lands the moment the register has
// taken a given record of the first document: the relay killed, the relay
// terminated, or the server killed or terminated and started again (the
// relay, stopped by the lost server, starts again by itself, as it does
// headless). After the restart the register's journal must hold every sale
// of both documents exactly once. A sale whose result a crash cut off is in
// doubt: the restart logs it and leaves its document to the operator, who
// settles it in the relay's status window (the service run in the test for
// that). A stop asked for is no crash and leaves nothing in doubt: the relay
// prints its receipt to the end first, the server waits for the result of
// what the register got and gives back what it did not hand over.
// A second table stops the relay or the server while a sale waits at the
// server for a register that has stopped asking: that sale is in doubt too,
// and settled as "print now" it is printed once. A last test stops the
// whole installation, the register with its memory included.
#include "common/MerovoMsg.h"
#include "receiptrelay/RelayService.h"
#include "receiptrelay/RelaySettings.h"
#include "receiptrelay/testing/RelayWorld.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/PrivateFirebird.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TcpPeer.h"
#include "tillserver/SrvConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <mutex>

namespace {

using W = TRelayDatabase;

enum class TStop { KillRelay, TermRelay, KillServer, TermServer };

struct TStopCase {
    const char* Name;
    bool Summarized;
    TStop Stop;
    // The stop comes once the register printed this record of the first
    // document: its kind and the start of its fields.
    char Kind;
    const char* Text;
    // The sale whose result the stop cut off (in doubt after it): its item, 0 for none.
    std::int64_t InDoubt;
};

void PrintTo(const TStopCase& c, std::ostream* os) {
    *os << c.Name;
}

// Detailed: the third of the eight sales. Summarized: the summary sale, or
// the total that closes the receipt (the document is marked after it).
const TStopCase kCases[] = {
    {"DetailedKilledAfterASale", false, TStop::KillRelay, 'L', "63;", 63},
    {"DetailedTerminatedAfterASale", false, TStop::TermRelay, 'L', "63;", 0},
    {"DetailedServerKilledAfterASale", false, TStop::KillServer, 'L', "63;", 63},
    {"SummarizedKilledAfterTheClosingTotal", true, TStop::KillRelay, 'E', "0;", 0},
    {"SummarizedTerminatedAfterTheSale", true, TStop::TermRelay, 'L', "1;", 0},
    {"SummarizedServerKilledAfterTheClosingTotal", true, TStop::KillServer, 'E', "0;", 0},
    // A stop asked for is no crash: nothing is left in doubt.
    {"DetailedServerTerminatedAfterASale", false, TStop::TermServer, 'L', "63;", 0},
    {"SummarizedServerTerminatedAfterTheSale", true, TStop::TermServer, 'L', "1;", 0},
};

// The installation of a stop: the fiscal register 9 with an active keyboard,
// asking "A", two documents waiting for automatic print.
class TRelayStopWorld : protected TRelayDatabase {
protected:
    TRelayStopWorld() : TRelayDatabase(1) {}
    // The database on a server of the test's own.
    explicit TRelayStopWorld(const TPrivateFirebird& server) : TRelayDatabase(server, 1), firebird_(&server) {}

    // The fiscal register, switched on: with memory, as a fiscal register
    // it keeps what it printed in that file across being switched off.
    void SetUpRegister(const std::string& memory = {}) {
        sim = std::make_unique<TEcrSimulator>();
        sim->SetLine(4800, true);
        sim->AddEcr(kFiscal);
        sim->SetAskPolicy(kFiscal, TAskPolicy::Rec);
        if (!memory.empty()) sim->SetFiscalMemory(kFiscal, memory);
        // The stop, on the line's thread the moment the register has the
        // block: before the server can hear its ACK.
        sim->SetOnBlock([this](int ecr, const TSimBlock& block) {
            std::lock_guard guard(stopLock);
            // The register stops asking one ask after this block: what the
            // relay sends next waits at the server.
            if (ecr == kFiscal && ++blocks == pauseAfterBlocks) sim->SetAsksLeft(kFiscal, 1);
            if (!stopPids.empty() && ecr == kFiscal && block.Text.rfind(stopBlock, 0) == 0) {
                for (pid_t pid : stopPids)
                    kill(pid, stopSignal);
                stopPids.clear();
                stopped = true;
            }
        });
        sim->Start();
        WriteFileBytes(programs.File("tillserver.INI"), "[Options]\nPortPath=" + sim->PortName() + "\n");
    }

    void SetUpWorld(bool summarized, const std::string& memory = {}) {
        SetUpRegister(memory);
        for (int plu = 61; plu <= 69; ++plu)
            Exec("INSERT INTO Nomen (PluCod, Ime, Stn, Grp, VAT) VALUES (" + std::to_string(plu) + ", 'ITEM " +
                 std::to_string(plu) + "', 1, 2, 2)");
        std::vector<TLine> eight;
        for (int plu = 61; plu <= 68; ++plu)
            eight.push_back({plu, "1.00", "1"});
        first = AddDocument(kCommanding, 5, eight);
        second = AddDocument(kCommanding, 6, {{69, "2.00", "1"}});

        const std::string server = firebird_ ? "ServerName=" + firebird_->ServerName() + "\nProtocol=TCP/IP"
                                             : "ServerName=LOCALHOST\nProtocol=Local";
        WriteFileBytes(programs.File("MEROVO.INI"),
                       "[Database]\n" + server + "\nDatabaseName=" + database.Path() +
                           "\nDefaultUser=" + TestServer().User + "\nDefaultPassword=" + TestServer().Password +
                           "\n");
        const std::uint16_t port = FreeTcpPort();
        {
            TSrvConfig server(programs.File("tillserver"));
            server.Record.TcpPort = port;
            ASSERT_TRUE(server.SaveRecord());
        }
        TRelayConfig relay(programs.File("receiptrelay"));
        ASSERT_TRUE(relay.Store.Opened());
        TRelaySettings& r = relay.Record;
        r.ServerPort = port;
        r.FiscalEcr = kFiscal;
        r.KeyboardLocked = 0;
        r.AutoPrint = 1;
        r.Summarized = summarized ? 1 : 0;
        r.CommandingEcrs.Include(kCommanding);
        ASSERT_TRUE(relay.Store.Save());
    }

    void TearDownWorld() {
        if (service) service->Stop(7);
        service.reset();
        config.reset();
        for (auto* p : {&relay, &server})
            if (*p) {
                (*p)->Signal(SIGTERM);
                EXPECT_EQ((*p)->Wait(30000), 0);
            }
    }

    std::string Log(const std::string& name) const {
        const std::string path = programs.File(name + ".log");
        return FileExists(path) ? ReadFileBytes(path) : "";
    }
    // The text turned up in the program's log after `from`.
    bool WaitLog(const std::string& name, const std::string& text, std::size_t from = 0) {
        return WaitFor([&] { return Log(name).find(text, from) != std::string::npos; }, 60000);
    }
    void StartServer() {
        const std::size_t from = Log("tillserver").size();
        server = std::make_unique<TChildProgram>(TILLSERVER_PROGRAM, programs.Path());
        ASSERT_TRUE(WaitLog("tillserver", " started on ", from)) << Log("tillserver");
    }
    void StartRelay() { relay = std::make_unique<TChildProgram>(RECEIPTRELAY_PROGRAM, programs.Path()); }
    void EndRelay() {
        relay->Signal(SIGTERM);
        ASSERT_EQ(relay->Wait(30000), 0);
        relay.reset();
    }
    // The relay's service in the test, on the program's files, as the
    // operator has it in front of him: its status window's lines and the
    // settlement of a sale in doubt.
    bool StartService() {
        config = std::make_unique<TRelayConfig>(programs.File("receiptrelay"));
        service = std::make_unique<TRelayService>(*config);
        service->SetDelays(20, 20, 20);
        service->Create("v3.0.7.1");
        return WaitFor([&] { return service->Running(); }, 30000);
    }
    std::string DoubtLine() const {
        for (const TStatusField& f : service->StatusFields())
            if (f.Name == "eDoubt") return f.Text;
        return "none";
    }
    // After the restart the first document holds one sale in doubt (the
    // item, or the summary sale when summarized) and the log names it; the
    // relay program ends and its service starts in the test, whose status
    // names the sale too, and the operator settles it.
    void SettleTheSaleInDoubt(std::size_t logFrom, bool summarized, std::int64_t item, bool printNow) {
        ASSERT_TRUE(WaitLog("receiptrelay", "Sale in doubt, document " + std::to_string(first), logFrom))
            << Journal();
        EXPECT_EQ(FiscPrinted(first), 2); // not counted printed
        EndRelay();
        ASSERT_TRUE(StartService()) << Journal();
        const std::vector<TSaleInDoubt> doubts = service->Relay().SalesInDoubt();
        ASSERT_EQ(doubts.size(), 1u) << DoubtLine();
        EXPECT_EQ(doubts[0].DocUniqID, first);
        EXPECT_EQ(doubts[0].Line ? doubts[0].Line->Plu : std::optional<std::int64_t>(),
                  summarized ? std::nullopt : std::optional<std::int64_t>(item));
        EXPECT_NE(DoubtLine().find(std::to_string(first)), std::string::npos) << DoubtLine();
        ASSERT_TRUE(service->SettleInDoubt(doubts[0], printNow));
        EXPECT_TRUE(service->Relay().SalesInDoubt().empty());
    }
    // Both documents printed: each sale once in the journal, in any order.
    void ExpectEverySaleOnce(bool summarized) {
        ASSERT_TRUE(WaitFor([&] { return FiscPrinted(first) == 1 && FiscPrinted(second) == 1; }, 60000))
            << Journal();
        ASSERT_TRUE(WaitFor([&] { return !service || !service->Relay().Pump().Busy(); }, 60000)) << Journal();
        std::vector<std::string> expected;
        if (summarized) {
            expected = {"1 2.00", "1 8.00"};
        } else {
            for (int plu = 61; plu <= 68; ++plu)
                expected.push_back(std::to_string(plu) + " 1.00");
            expected.push_back("69 2.00");
            EXPECT_EQ(Rows("SELECT COUNT(*) FROM DocL WHERE BitTST(Obrab, 1) = 0 AND DocUniqID IN (" +
                           std::to_string(first) + ", " + std::to_string(second) + ")"),
                      std::vector<std::string>{"0"});
        }
        std::vector<std::string> sales = Sales();
        std::sort(sales.begin(), sales.end());
        EXPECT_EQ(sales, expected) << Journal();
    }
    // Sends the signal to the processes once the register gets a block that
    // starts so, and waits for that.
    bool StopAt(std::vector<pid_t> pids, int sig, const std::string& block) {
        {
            std::lock_guard guard(stopLock);
            stopPids = std::move(pids);
            stopSignal = sig;
            stopBlock = block;
        }
        return WaitFor(
            [&] {
                std::lock_guard guard(stopLock);
                return stopped;
            },
            120000);
    }

    // The second document's sale (the only one at 2.00) and after it the
    // total that closes its receipt.
    bool SecondDocumentPrinted() {
        const std::vector<TSimPrinted> journal = sim->Printed(kFiscal);
        bool sold = false;
        for (const TSimPrinted& p : journal) {
            if (p.Kind == 'L' && GetField(p.Text, 3) == "2.00") sold = true;
            if (sold && p.Kind == 'E' && p.Text.rfind("0;", 0) == 0) return true;
        }
        return false;
    }
    // Every sale printed: "item price".
    std::vector<std::string> Sales() {
        std::vector<std::string> sales;
        for (const TSimPrinted& p : sim->Printed(kFiscal))
            if (p.Kind == 'L') sales.push_back(GetField(p.Text, 1) + " " + GetField(p.Text, 3));
        return sales;
    }
    std::string Journal() {
        std::string text;
        for (const TSimPrinted& p : sim->Printed(kFiscal))
            text += std::string(1, p.Kind) + " " + p.Text + "\n";
        return text + "--- receiptrelay.log\n" + Log("receiptrelay");
    }

    static constexpr int kFiscal = W::kFiscal;
    static constexpr int kCommanding = W::kCommanding;
    std::unique_ptr<TEcrSimulator> sim;
    TTempDir programs;
    int first = 0, second = 0;
    std::unique_ptr<TChildProgram> server, relay;
    TRecordingMessageBoxSink boxes;
    std::unique_ptr<TRelayConfig> config;
    std::unique_ptr<TRelayService> service;
    std::mutex stopLock;
    std::vector<pid_t> stopPids;
    const TPrivateFirebird* firebird_ = nullptr;
    int stopSignal = 0;
    std::string stopBlock;
    bool stopped = false;
    int blocks = 0;
    int pauseAfterBlocks = 0; // 0: never
};

class RelayStops : public ::testing::TestWithParam<TStopCase>, protected TRelayStopWorld {
protected:
    void SetUp() override { SetUpWorld(GetParam().Summarized); }
    void TearDown() override { TearDownWorld(); }
};

TEST_P(RelayStops, ARestartSellsEachSaleOfTheDocumentsOnce) {
    const TStopCase& c = GetParam();
    StartServer();
    StartRelay();
    const std::string block = std::string(1, c.Kind) + ";" + c.Text;
    std::size_t logged = 0; // the relay's log before its restart
    switch (c.Stop) {
    case TStop::KillRelay:
        ASSERT_TRUE(StopAt({relay->Pid()}, SIGKILL, block)) << Journal();
        ASSERT_EQ(relay->Wait(30000), 128 + SIGKILL);
        break;
    case TStop::TermRelay:
        ASSERT_TRUE(StopAt({relay->Pid()}, SIGTERM, block)) << Journal();
        ASSERT_EQ(relay->Wait(30000), 0);
        break;
    case TStop::KillServer:
    case TStop::TermServer: {
        const bool kill = c.Stop == TStop::KillServer;
        ASSERT_TRUE(StopAt({server->Pid()}, kill ? SIGKILL : SIGTERM, block)) << Journal();
        ASSERT_EQ(server->Wait(30000), kill ? 128 + SIGKILL : 0);
        // Closed (8) or reset (3): the server is gone either way.
        ASSERT_TRUE(WaitLog("receiptrelay", " stopped, reason ")) << Journal();
        logged = Log("receiptrelay").size();
        StartServer();
        // Nobody starts the relay: it takes its sets on the new server by itself.
        ASSERT_TRUE(WaitLog("receiptrelay", " running", logged)) << Journal();
        break;
    }
    }
    if (c.Stop == TStop::KillRelay || c.Stop == TStop::TermRelay) {
        logged = Log("receiptrelay").size();
        StartRelay();
    }
    ASSERT_TRUE(sim->WaitUntil([&] { return SecondDocumentPrinted(); }, 120000)) << Journal();
    ASSERT_TRUE(WaitFor([&] { return FiscPrinted(second) == 1; }, 30000)) << Journal();
    // The sale the register took as the stop came is in doubt, and its
    // document waits for the operator: the fiscal journal holds the sale,
    // so it is settled as printed, and the rest of the document prints.
    if (c.InDoubt != 0) {
        ASSERT_NO_FATAL_FAILURE(SettleTheSaleInDoubt(logged, c.Summarized, c.InDoubt, false));
    }
    ExpectEverySaleOnce(c.Summarized);
}

INSTANTIATE_TEST_SUITE_P(Stops, RelayStops, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TStopCase>& info) { return info.param.Name; });

struct TQueuedCase {
    const char* Name;
    bool Summarized;
    bool KillServer; // else the relay is killed
};

void PrintTo(const TQueuedCase& c, std::ostream* os) {
    *os << c.Name;
}

const TQueuedCase kQueuedCases[] = {
    {"DetailedRelayKilled", false, false},
    {"DetailedServerKilled", false, true},
    {"SummarizedRelayKilled", true, false},
    {"SummarizedServerKilled", true, true},
};

class RelayStopsWithASaleAtTheServer : public ::testing::TestWithParam<TQueuedCase>, protected TRelayStopWorld {
protected:
    void SetUp() override { SetUpWorld(GetParam().Summarized); }
    void TearDown() override { TearDownWorld(); }
};

// The register stops asking after the first sale (detailed) or the header
// (summarized), so that the next sale waits at the server, marked, when the
// relay or the server is killed: the server drops it with the connection.
// After the restart it is in doubt, not printed and not sold again by
// itself, while the rest of its receipt is printed and the receipt ended;
// its document is not counted printed; the log and the status window name
// it, and "print now" prints it once.
TEST_P(RelayStopsWithASaleAtTheServer, TheSaleIsInDoubtAndPrintNowPrintsItOnce) {
    const TQueuedCase& c = GetParam();
    {
        std::lock_guard guard(stopLock);
        pauseAfterBlocks = c.Summarized ? 6 : 7; // the six header lines, and sale 61
    }
    StartServer();
    StartRelay();
    // The sale waiting at the server has its mark, written before it went out.
    const std::string waiting = c.Summarized ? "SELECT FiscPrinted FROM DocH WHERE DocUniqID = " + std::to_string(first)
                                             : "SELECT BitTST(Obrab, 1) FROM DocL WHERE Plu = 62";
    ASSERT_TRUE(WaitFor([&] { return Value(waiting) != "0"; }, 120000)) << Journal();
    const std::size_t logged = Log("receiptrelay").size();
    if (c.KillServer) {
        server->Signal(SIGKILL);
        ASSERT_EQ(server->Wait(30000), 128 + SIGKILL);
        ASSERT_TRUE(WaitLog("receiptrelay", " stopped, reason ", logged)) << Journal();
        // Ended before the new server is there, so that it does not come
        // back by itself meanwhile: the start below is the one looked at.
        EndRelay();
        StartServer();
    } else {
        relay->Signal(SIGKILL);
        ASSERT_EQ(relay->Wait(30000), 128 + SIGKILL);
        relay.reset();
    }
    sim->SetAsksLeft(kFiscal, -1);
    const std::size_t restart = Log("receiptrelay").size();
    StartRelay();
    ASSERT_TRUE(sim->WaitUntil([&] { return SecondDocumentPrinted(); }, 120000)) << Journal();
    ASSERT_TRUE(WaitFor([&] { return FiscPrinted(second) == 1; }, 30000)) << Journal();
    // Neither printed nor sold again by itself; the rest of its receipt was.
    const std::vector<std::string> before =
        c.Summarized ? std::vector<std::string>{"1 2.00"}
                     : std::vector<std::string>{"61 1.00", "63 1.00", "64 1.00", "65 1.00", "66 1.00",
                                                "67 1.00", "68 1.00", "69 2.00"};
    EXPECT_EQ(Sales(), before) << Journal();
    ASSERT_NO_FATAL_FAILURE(SettleTheSaleInDoubt(restart, c.Summarized, 62, true));
    ExpectEverySaleOnce(c.Summarized);
}

INSTANTIATE_TEST_SUITE_P(Stops, RelayStopsWithASaleAtTheServer, ::testing::ValuesIn(kQueuedCases),
                         [](const ::testing::TestParamInfo<TQueuedCase>& info) { return info.param.Name; });

// The whole installation stopped at once in the middle of a detailed
// receipt, as by a power cut: the ECR server and the relay killed the
// moment the fiscal register has the third sale, and the register switched
// off too; it keeps its memory, as a fiscal register does, and holds the
// receipt open when it is switched on again. At the next start the relay
// ends that receipt: the sales it had not sent yet and its closing total go
// out, the sale whose result the stop cut off is in doubt, and so is its
// document. The next document gets a receipt of its own, and the fiscal
// ECR's own documents hold every line it confirmed once, each in the
// receipt it was printed in.
class RelayAfterAPowerCut : public ::testing::Test, protected TRelayStopWorld {
protected:
    void SetUp() override { SetUpWorld(false, memory); }
    void TearDown() override { TearDownWorld(); }

    // The receipt numbers the register printed the item's sales in.
    std::vector<int> ReceiptsOf(std::int64_t item) {
        std::vector<int> receipts;
        for (const TSimPrinted& p : sim->Printed(kFiscal))
            if (p.Kind == 'L' && GetField(p.Text, 1) == std::to_string(item)) receipts.push_back(p.Receipt);
        return receipts;
    }
    // The receipt was closed by a total of kind 0.
    bool Closed(int receipt) {
        for (const TSimPrinted& p : sim->Printed(kFiscal))
            if (p.Kind == 'E' && p.Receipt == receipt && p.Text.rfind("0;", 0) == 0) return true;
        return false;
    }

    std::string memory = programs.File("fiscal9.mem");
};

TEST_F(RelayAfterAPowerCut, TheNextStartEndsTheOpenReceiptAndLeavesItsDocumentInDoubt) {
    StartServer();
    StartRelay();
    ASSERT_TRUE(StopAt({relay->Pid(), server->Pid()}, SIGKILL, "L;63;")) << Journal();
    ASSERT_EQ(relay->Wait(30000), 128 + SIGKILL);
    ASSERT_EQ(server->Wait(30000), 128 + SIGKILL);
    // Switched off and on again: the receipt of the first document is open.
    const int cut = ReceiptsOf(61).at(0);
    SetUpRegister(memory);
    ASSERT_EQ(ReceiptsOf(63), std::vector<int>{cut}) << Journal();
    ASSERT_FALSE(Closed(cut)) << Journal();

    StartServer();
    const std::size_t logged = Log("receiptrelay").size();
    StartRelay();
    ASSERT_TRUE(sim->WaitUntil([&] { return SecondDocumentPrinted(); }, 120000)) << Journal();
    ASSERT_TRUE(WaitFor([&] { return FiscPrinted(second) == 1; }, 30000)) << Journal();
    ASSERT_TRUE(WaitLog("receiptrelay", "cut by a stop", logged)) << Journal();

    // The cut receipt holds every sale of the first document once and was
    // closed; the second document's sale is in a receipt after it.
    for (int plu = 61; plu <= 68; ++plu)
        EXPECT_EQ(ReceiptsOf(plu), std::vector<int>{cut}) << plu << "\n" << Journal();
    EXPECT_TRUE(Closed(cut)) << Journal();
    ASSERT_EQ(ReceiptsOf(69).size(), 1u) << Journal();
    EXPECT_GT(ReceiptsOf(69)[0], cut);
    // Sale 63 went out before the stop and its result never came.
    EXPECT_EQ(FiscPrinted(first), 2);
    std::vector<std::string> confirmed;
    for (int plu : {61, 62, 64, 65, 66, 67, 68})
        confirmed.push_back(std::to_string(plu) + " 1 1 1");
    EXPECT_EQ(FiscalLines(first), confirmed);
    // The second receipt's document is made once its document is marked.
    ASSERT_TRUE(WaitFor([&] { return !FiscalLines(second).empty(); }, 30000)) << Journal();
    EXPECT_EQ(FiscalLines(second), std::vector<std::string>{"69 2 1 2"});
    EXPECT_TRUE(StagedLines().empty());

    // The register's journal holds sale 63: the operator settles it as printed.
    ASSERT_NO_FATAL_FAILURE(SettleTheSaleInDoubt(logged, false, 63, false));
    ExpectEverySaleOnce(false);
}

// The database server killed the moment the fiscal register has the third
// sale of a receipt, and started again a little later: the relay stops
// with its lost database, keeping the receipt open at the register, and
// comes back by itself. It then ends the receipt, the sales it could not
// mark meanwhile included, and the fiscal ECR's document holds every line
// it confirmed once, one confirmed while the database was away among them.
// Whether the third sale's result reached the relay before it found the
// database gone is the machine's timing: if not, that sale is in doubt.
class TOwnDatabaseServer {
protected:
    TPrivateFirebird firebird;
};

class RelayAfterADatabaseRestart : public ::testing::Test, protected TOwnDatabaseServer, protected TRelayStopWorld {
protected:
    RelayAfterADatabaseRestart() : TRelayStopWorld(firebird) {}
    void SetUp() override { SetUpWorld(false); }
    void TearDown() override { TearDownWorld(); }
};

TEST_F(RelayAfterADatabaseRestart, TheReceiptIsEndedAndEachConfirmedLinePostedOnce) {
    StartServer();
    StartRelay();
    ASSERT_TRUE(StopAt({firebird.Pid()}, SIGKILL, "L;63;")) << Journal();
    firebird.Kill(SIGKILL); // reaps it
    ASSERT_TRUE(WaitLog("receiptrelay", " stopped, reason ")) << Journal();
    const std::size_t logged = Log("receiptrelay").size();
    firebird.Start();
    db.Close();
    database.Connect(db);
    ASSERT_TRUE(WaitLog("receiptrelay", " running", logged)) << Journal();
    ASSERT_TRUE(WaitLog("receiptrelay", "cut by a stop", logged)) << Journal();
    const std::string resumed = Log("receiptrelay").substr(Log("receiptrelay").find("cut by a stop", logged));
    const bool inDoubt = resumed.substr(0, resumed.find('\n')).find("stays in doubt") != std::string::npos;
    ASSERT_TRUE(sim->WaitUntil([&] { return SecondDocumentPrinted(); }, 120000)) << Journal();
    ASSERT_TRUE(WaitFor([&] { return FiscPrinted(first) == (inDoubt ? 2 : 1) && FiscPrinted(second) == 1; }, 30000))
        << Journal();
    ASSERT_TRUE(WaitFor([&] { return !FiscalLines(second).empty(); }, 30000)) << Journal();
    std::vector<std::string> lines;
    for (int plu = 61; plu <= 68; ++plu)
        if (plu != 63 || !inDoubt) lines.push_back(std::to_string(plu) + " 1 1 1");
    EXPECT_EQ(FiscalLines(first), lines) << Journal();
    EXPECT_EQ(FiscalLines(second), std::vector<std::string>{"69 2 1 2"});
    EXPECT_TRUE(StagedLines().empty());
    // One receipt per document, closed, each sale once.
    int cut = -1;
    for (const TSimPrinted& p : sim->Printed(kFiscal))
        if (p.Kind == 'L' && GetField(p.Text, 1) == "61") cut = p.Receipt;
    for (const TSimPrinted& p : sim->Printed(kFiscal)) {
        if (p.Kind == 'L') {
            EXPECT_EQ(p.Receipt == cut, GetField(p.Text, 1) != "69") << Journal();
        }
    }
    // The register printed sale 63: settled so when it is in doubt.
    if (inDoubt) {
        ASSERT_NO_FATAL_FAILURE(SettleTheSaleInDoubt(logged, false, 63, false));
    }
    ExpectEverySaleOnce(false);
}

} // namespace
