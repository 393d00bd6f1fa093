// The road of a card payment, from the register's request block to the
// answer block on the line: a register of the benchmark's own on a
// pseudo-terminal (38400 baud, no wire-time emulation), the ECR server in
// this process, and the card authorisation service, the real Zizediziv
// program as a process of its own, on a database with forced writes on that
// holds 10,000 accounts (each with day and week limits, so both turnovers
// are read) and 1,000,000 DocCard rows of the last 60 days, with its index
// statistics computed. Every payment is
// granted, answered with three receipt lines and committed on its result.
//
// In the same run, the references:
//   instant  the same road with a client of the benchmark's own, also a
//            process of its own, that answers every request at once
//            without a database;
//   db       the database work of a payment alone, in this process: the
//            Log row with its commit, the card query, the server's time,
//            the two turnovers, the update and the DocCard row, the receipt
//            lines, and the commit on the result;
//   log_row  one Log row with its commit: a synchronous write of the
//            server, of which a payment makes three (its Log rows and its
//            own commit).
// Counters (MEROVO_BENCH_PAYMENTS payments each, 2,000 by default):
// road/instant/db median and p99 in ms, own_share_ms (road median minus
// instant median: what the service adds) and share_over_db (own_share over
// the db median). Goals: road p99 under 50 ms; share_over_db at most 1.5.
//
// Run it from a Release build: build-bench/bench/cardauth_bench (it starts
// build-bench/bin/Zizediziv and itself as the instant client).
#include "bench/BenchDatabase.h"
#include "bench/StampingRegister.h"
#include "common/MerovoMsg.h"
#include "common/ServerMsg.h"
#include "common/ServerProtocol.h"
#include "common/SockClient.h"
#include "platform/ChildProcess.h"
#include "platform/ModulePath.h"
#include "tillserver/ServerEngine.h"
#include "zizediziv/CardAuth.h"
#include "zizediziv/ZizedizivSettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sys/wait.h>

namespace {

using TClock = std::chrono::steady_clock;
constexpr int kAccounts = 10000;
constexpr int kDocCards = 1000000;
const std::string kInstantAnswer = "Name:Holder;Left:87.50;Doc:1;;;";

TIBDatabase g_db;
std::string g_dbPath;

int Payments() {
    const char* env = std::getenv("MEROVO_BENCH_PAYMENTS");
    const int n = env ? std::atoi(env) : 2000;
    return n > 0 ? n : 2000;
}

// Request i pays 12.50 with the card of account 1 + i mod 10,000.
std::string PaymentBody(int i) {
    return "9;C" + std::to_string(1 + i % kAccounts) + ";12.50;;";
}

void RunBlock(const std::string& block) {
    RunBenchBlock(g_db, block, {});
}

void Fill() {
    FillCardAccounts(g_db, kAccounts);
    for (int from = 0; from < kDocCards; from += 100000)
        RunBlock("EXECUTE BLOCK AS DECLARE I INTEGER = " + std::to_string(from) + "; BEGIN WHILE (I < " +
                 std::to_string(from + 100000) +
                 ") DO BEGIN INSERT INTO DocCard (TransID, DocType, DocSrvID, AccID, AccMemID, Suma, EcrID, "
                 "CardID, Data) VALUES (GEN_ID(tb_Doc_Id, 1), 1, :I, 1 + MOD(:I, 10000), 0, 1.25, 100001, "
                 "1 + MOD(:I, 10000), DATEADD(-MOD(CAST(:I AS BIGINT) * 7919, 86400 * 60) SECOND TO CURRENT_TIMESTAMP)); "
                 "I = I + 1; END END");
    // Index statistics as a database with data has them (a restore computes
    // them): without them the server plans the card query as a scan.
    std::vector<std::string> indexes;
    {
        TIBTransaction tr(g_db, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL("SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
        q.ExecQuery();
        for (; !q.Eof(); q.Next())
            indexes.push_back(q.Fields(0).AsString());
        tr.Commit();
    }
    for (const std::string& index : indexes) {
        TIBTransaction tr(g_db, kTpbReadCommitted);
        tr.StartTransaction();
        g_db.ExecuteImmediate(tr, "SET STATISTICS INDEX " + index);
        tr.Commit();
    }
}

// A program of the build as a child process with its files in dir.
class TChild {
public:
    TChild(const std::string& program, const std::string& dir, const std::vector<std::string>& args)
        : pid_(StartChildProcess(program, args, {"MEROVO_DIR=" + dir, "QT_QPA_PLATFORM=offscreen"})) {}
    ~TChild() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

// Waits on the event loop until done() holds or the bound passes.
bool WaitOnLoop(const std::function<bool()>& done, int seconds) {
    const auto end = TClock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (TClock::now() > end) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

struct TRoad {
    double Median = 0, P99 = 0;
    bool Ok = false;
    int Late = 0; // requests the server gave up on after its 6000 ms
};

// The payments through the server to whichever client holds set 9 on ECR 1.
TRoad Road(const std::function<std::unique_ptr<TChild>(std::uint16_t port)>& client) {
    const int payments = Payments();
    TStampingRegister reg(payments, 0, PaymentBody);
    TSrvSettingsRecord record = DefaultSrvSettings();
    TServerEngine engine;
    engine.SetVersionText("v1.0.8.1");
    engine.Start(reg.PortName(), 38400, 0, 1, record);
    auto holder = [&] {
        for (const TEcrStatus& e : engine.Status().Ecrs)
            if (e.Ecr == TStampingRegister::kEcr) return e.Holders[SET_AUTH - 1] != 0;
        return false;
    };
    std::unique_ptr<TChild> child = client(engine.TcpPort());
    TRoad road;
    if (!WaitOnLoop(holder, 60) || !WaitOnLoop([&] { return reg.Done() == payments; }, 1800)) return road;
    engine.Stop();
    reg.Stop();
    std::vector<double> ms;
    for (int i = 0; i < payments; ++i)
        if (reg.WasAnswered(i))
            ms.push_back(std::chrono::duration<double, std::milli>(reg.AnswerSeen(i) - reg.RequestSent(i)).count());
    if (ms.empty()) return road;
    road = {Percentile(ms, 0.5), Percentile(ms, 0.99), true, reg.Unanswered()};
    return road;
}

// The database work of the payments alone, in this process.
TRoad DatabaseWork() {
    TIBDatabase db;
    ConnectBenchDatabase(db, g_dbPath);
    db.Open();
    TCardAuthorizer auth(db, [](std::uint8_t, std::uint8_t, int, const std::string&) { return true; });
    auth.DatabaseReady();
    std::vector<double> ms;
    for (int i = 0; i < Payments(); ++i) {
        TServerMsg request, result;
        request.Set = result.Set = SET_AUTH;
        request.Cop = COP_RPQ;
        result.Cop = COP_ANSWER;
        request.Ecr = result.Ecr = 1;
        // Other accounts than the roads' payments, so that no turnover is favoured.
        std::string body = PaymentBody(i + kAccounts / 2);
        request.Buff = "100001;" + std::to_string(i % 10) + ";" + GetField(body, 2) + ";12.50;;1;" +
                       std::to_string(900000 + i) + ";";
        const auto t0 = TClock::now();
        auth.HandleMessage(request, true);
        auth.HandleMessage(result, true);
        ms.push_back(std::chrono::duration<double, std::milli>(TClock::now() - t0).count());
    }
    auth.BeforeDisconnect();
    return {Percentile(ms, 0.5), Percentile(ms, 0.99), true};
}

// One Log row with its commit alone: what a synchronous write of the server costs.
double LogRowMedian() {
    TIBDatabase db;
    ConnectBenchDatabase(db, g_dbPath);
    db.Open();
    TDBLogQuery log(db);
    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) {
        const auto t0 = TClock::now();
        AddLogLine(log, 1, 100001, 0, SET_AUTH, COP_RPQ, 0, "C1;12.50;******;", 1, i);
        ms.push_back(std::chrono::duration<double, std::milli>(TClock::now() - t0).count());
    }
    return Percentile(ms, 0.5); // each row committed its own transaction
}

void CardPaymentRoad(benchmark::State& state) {
    for (auto _ : state) {
        char dirTemplate[] = "/tmp/cardauth-bench-XXXXXX";
        const std::string dir = mkdtemp(dirTemplate);
        {
            std::ofstream ini(dir + "/MEROVO.INI");
            ini << "[Database]\nServerName=LOCALHOST\nProtocol=Local\nDatabaseName=" << g_dbPath
                << "\nDefaultUser=SYSDBA\nDefaultPassword=" << BenchSetting("FIREBIRD_SYSDBA_PASSWORD") << "\n";
        }
        const TRoad instant = Road([&](std::uint16_t port) {
            return std::make_unique<TChild>(ExecutablePath(), dir,
                                            std::vector<std::string>{"--instant-client", std::to_string(port)});
        });
        const TRoad road = Road([&](std::uint16_t port) {
            {
                TZizedizivConfig config(dir + "/Zizediziv");
                config.Record.ServerPort = port;
                config.Record.Ecrs.Include(TStampingRegister::kEcr);
                config.Store.Save();
            } // the store's lock is the program's now
            return std::make_unique<TChild>(ZIZEDIZIV_PROGRAM, dir, std::vector<std::string>{});
        });
        const TRoad db = DatabaseWork();
        const double logRow = LogRowMedian();
        std::system(("rm -rf " + dir).c_str());
        if (!instant.Ok || !road.Ok) {
            state.SkipWithError("a payment was not answered");
            return;
        }
        state.counters["payments"] = Payments();
        state.counters["road_median_ms"] = road.Median;
        state.counters["road_p99_ms"] = road.P99;
        state.counters["instant_median_ms"] = instant.Median;
        state.counters["instant_p99_ms"] = instant.P99;
        state.counters["db_median_ms"] = db.Median;
        state.counters["db_p99_ms"] = db.P99;
        state.counters["log_row_median_ms"] = logRow;
        state.counters["road_late"] = road.Late;
        state.counters["instant_late"] = instant.Late;
        state.counters["own_share_ms"] = road.Median - instant.Median;
        state.counters["share_over_db"] = (road.Median - instant.Median) / db.Median;
    }
}

// The instant client: takes set 9 on ECR 1 and answers every payment at once.
int InstantClient(std::uint16_t port) {
    TSockClient client;
    client.RemoteHost = "127.0.0.1";
    client.RemotePort = port;
    auto send = [&](std::uint8_t cop, const std::string& buff) {
        std::string msg;
        (void)PackMsg(msg, SET_AUTH, cop, TStampingRegister::kEcr, 0, {}, buff);
        client.SendData(msg);
    };
    client.OnConnect = [&] { send(COP_REQ, {}); };
    client.OnDataIn = [&](const std::string& data) {
        TServerMsg m;
        if (UnpackMsg(data, m) && m.Set == SET_AUTH && m.Cop == COP_RPQ) send(COP_ANSWER, kInstantAnswer);
    };
    client.OnDisconnect = [] { QCoreApplication::quit(); };
    client.OnError = [](int) { QCoreApplication::quit(); };
    client.SetEnabled(true);
    client.Connect();
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--instant-client")
        return InstantClient(static_cast<std::uint16_t>(std::atoi(argv[2])));
    SetFormatSettings();
    if (!CreateBenchDatabase(g_db)) return 1;
    g_dbPath = g_db.DatabaseName.substr(std::string("LocalHost:").size());
    Fill();
    benchmark::RegisterBenchmark("CardPaymentRoad", CardPaymentRoad)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The attachment has been idle through the roads: attach again to drop.
    g_db.Close();
    try {
        g_db.Open();
    } catch (const EIBError& e) {
        std::cerr << "benchmark database not attached again: " << e.what() << "\n";
    }
    DropBenchDatabase(g_db);
    return 0;
}
