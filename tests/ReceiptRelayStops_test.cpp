// receiptrelay stopped in the middle of a receipt and started again, as the
// real programs: the ECR server and the relay as child processes, the
// fiscal register simulated on a pseudo-terminal at 4800 baud with wire
// time, the real database. The stop lands the moment the register has
// taken a given record of the first document: the relay killed, the relay
// terminated, or the server killed and started again (the relay, stopped by
// the lost server, starts again by itself, as it does headless). After the
// restart the register's journal must hold every sale of both documents
// exactly once.
#include "common/MerovoMsg.h"
#include "receiptrelay/RelaySettings.h"
#include "receiptrelay/testing/RelayWorld.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TcpPeer.h"
#include "tillserver/SrvConfig.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <mutex>

namespace {

using W = TRelayDatabase;

enum class TStop { KillRelay, TermRelay, KillServer };

struct TStopCase {
    const char* Name;
    bool Summarized;
    TStop Stop;
    // The stop comes once the register printed this record of the first
    // document: its kind and the start of its fields.
    char Kind;
    const char* Text;
};

void PrintTo(const TStopCase& c, std::ostream* os) {
    *os << c.Name;
}

// Detailed: the third of the eight sales. Summarized: the summary sale, or
// the total that closes the receipt (the document is marked after it).
const TStopCase kCases[] = {
    {"DetailedKilledAfterASale", false, TStop::KillRelay, 'L', "63;"},
    {"DetailedTerminatedAfterASale", false, TStop::TermRelay, 'L', "63;"},
    {"DetailedServerKilledAfterASale", false, TStop::KillServer, 'L', "63;"},
    {"SummarizedKilledAfterTheClosingTotal", true, TStop::KillRelay, 'E', "0;"},
    {"SummarizedTerminatedAfterTheSale", true, TStop::TermRelay, 'L', "1;"},
    {"SummarizedServerKilledAfterTheClosingTotal", true, TStop::KillServer, 'E', "0;"},
};

class RelayStops : public ::testing::TestWithParam<TStopCase>, protected TRelayDatabase {
protected:
    // The fiscal register 9 with an active keyboard, asking "A".
    RelayStops() : TRelayDatabase(1) {}

    void SetUp() override {
        sim.SetLine(4800, true);
        sim.AddEcr(kFiscal);
        sim.SetAskPolicy(kFiscal, TAskPolicy::Rec);
        // The stop, on the line's thread the moment the register has the
        // block: before the server can hear its ACK.
        sim.SetOnBlock([this](int ecr, const TSimBlock& block) {
            std::lock_guard guard(stopLock);
            if (stopPid > 0 && ecr == kFiscal && block.Text.rfind(stopBlock, 0) == 0) {
                kill(stopPid, stopSignal);
                stopPid = 0;
                stopped = true;
            }
        });
        sim.Start();
        for (int plu = 61; plu <= 69; ++plu)
            Exec("INSERT INTO Nomen (PluCod, Ime, Stn, Grp, VAT) VALUES (" + std::to_string(plu) + ", 'ITEM " +
                 std::to_string(plu) + "', 1, 2, 2)");
        std::vector<TLine> eight;
        for (int plu = 61; plu <= 68; ++plu)
            eight.push_back({plu, "1.00", "1"});
        first = AddDocument(kCommanding, 5, eight);
        second = AddDocument(kCommanding, 6, {{69, "2.00", "1"}});

        WriteFileBytes(programs.File("MEROVO.INI"),
                       "[Database]\nServerName=LOCALHOST\nProtocol=Local\nDatabaseName=" + database.Path() +
                           "\nDefaultUser=" + TestServer().User + "\nDefaultPassword=" + TestServer().Password +
                           "\n");
        WriteFileBytes(programs.File("tillserver.INI"), "[Options]\nPortPath=" + sim.PortName() + "\n");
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
        r.Summarized = GetParam().Summarized ? 1 : 0;
        r.CommandingEcrs.Include(kCommanding);
        ASSERT_TRUE(relay.Store.Save());
    }

    void TearDown() override {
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
    // Sends the signal to the program once the register gets a block that
    // starts so, and waits for that.
    bool StopAt(const TChildProgram& program, int sig, const std::string& block) {
        {
            std::lock_guard guard(stopLock);
            stopPid = program.Pid();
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
        const std::vector<TSimPrinted> journal = sim.Printed(kFiscal);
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
        for (const TSimPrinted& p : sim.Printed(kFiscal))
            if (p.Kind == 'L') sales.push_back(GetField(p.Text, 1) + " " + GetField(p.Text, 3));
        return sales;
    }
    std::string Journal() {
        std::string text;
        for (const TSimPrinted& p : sim.Printed(kFiscal))
            text += std::string(1, p.Kind) + " " + p.Text + "\n";
        return text + "--- receiptrelay.log\n" + Log("receiptrelay");
    }

    static constexpr int kFiscal = W::kFiscal;
    static constexpr int kCommanding = W::kCommanding;
    TEcrSimulator sim;
    TTempDir programs;
    int first = 0, second = 0;
    std::unique_ptr<TChildProgram> server, relay;
    std::mutex stopLock;
    pid_t stopPid = 0;
    int stopSignal = 0;
    std::string stopBlock;
    bool stopped = false;
};

TEST_P(RelayStops, ARestartSellsEachSaleOfTheDocumentsOnce) {
    const TStopCase& c = GetParam();
    StartServer();
    StartRelay();
    const std::string block = std::string(1, c.Kind) + ";" + c.Text;
    switch (c.Stop) {
    case TStop::KillRelay:
        ASSERT_TRUE(StopAt(*relay, SIGKILL, block)) << Journal();
        ASSERT_EQ(relay->Wait(30000), 128 + SIGKILL);
        break;
    case TStop::TermRelay:
        ASSERT_TRUE(StopAt(*relay, SIGTERM, block)) << Journal();
        ASSERT_EQ(relay->Wait(30000), 0);
        break;
    case TStop::KillServer: {
        ASSERT_TRUE(StopAt(*server, SIGKILL, block)) << Journal();
        ASSERT_EQ(server->Wait(30000), 128 + SIGKILL);
        ASSERT_TRUE(WaitLog("receiptrelay", " stopped, reason 8")) << Journal();
        const std::size_t from = Log("receiptrelay").size();
        StartServer();
        // Nobody starts the relay: it takes its sets on the new server by itself.
        ASSERT_TRUE(WaitLog("receiptrelay", " running", from)) << Journal();
        break;
    }
    }
    if (c.Stop != TStop::KillServer) StartRelay();
    ASSERT_TRUE(sim.WaitUntil([&] { return SecondDocumentPrinted(); }, 120000)) << Journal();
    ASSERT_TRUE(WaitFor([&] { return FiscPrinted(first) == 1 && FiscPrinted(second) == 1; }, 30000)) << Journal();

    std::vector<std::string> expected;
    if (c.Summarized) {
        expected = {"1 8.00", "1 2.00"};
    } else {
        for (int plu = 61; plu <= 68; ++plu)
            expected.push_back(std::to_string(plu) + " 1.00");
        expected.push_back("69 2.00");
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM DocL WHERE BitTST(Obrab, 1) = 0 AND DocUniqID IN (" +
                       std::to_string(first) + ", " + std::to_string(second) + ")"),
                  std::vector<std::string>{"0"});
    }
    EXPECT_EQ(Sales(), expected) << Journal();
}

INSTANTIATE_TEST_SUITE_P(Stops, RelayStops, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TStopCase>& info) { return info.param.Name; });

} // namespace
