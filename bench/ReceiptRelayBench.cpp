// The fiscal receipt relay against the real server, in a database of its own
// with forced writes on:
//   PumpAgainstBareRoundTrip  records per second that the pump prints on a
//       fiscal ECR that asks at once (the simulator in a process of its own,
//       38400 baud with wire-time emulation), the documents' composition and
//       marking and the receipt journal on disk included, against the bare round trip of the same set-13
//       records through tillserver by a minimal client that sends each as
//       soon as the one before has its result (the reference), the two
//       measured in turn in each of five rounds. Counters (medians of the
//       rounds): pump_records_per_s, bare_records_per_s, ratio (goal >= 0.9).
//   RequestLookup/N  finding the unprinted documents of a receipt number on
//       an ECR (a commanding ECR's request) in N documents, 10,000 of them
//       unprinted, with the index DocH_Ecr_Bon_Fisc and (noindex) without it.
// MEROVO_BENCH_RELAY_DOCS documents of MEROVO_BENCH_RELAY_LINES lines each
// (10 and 5 by default) are printed per round. Run it from a Release build:
// build-bench/bench/receiptrelay_bench.
#include "bench/BenchDatabase.h"
#include "common/LogFile.h"
#include "common/ServerMsg.h"
#include "common/ServerProtocol.h"
#include "common/SockClient.h"
#include "receiptrelay/testing/RelayClient.h"
#include "tests/support/WaitFor.h"
#include "tillserver/ServerEngine.h"
#include "tillserver/SrvSettings.h"
#include "tools/ecrsim/EcrSimProcess.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kFiscal = 9;
constexpr int kCommanding = 3;
constexpr std::uint32_t kBaud = 38400;

TIBDatabase g_db;

void Run(const std::string& sql, std::initializer_list<int> params = {}) {
    RunBenchBlock(g_db, sql, params);
}

int EnvCount(const char* name, int def) {
    const char* env = std::getenv(name);
    const int n = env ? std::atoi(env) : def;
    return n > 0 ? n : def;
}

double Seconds(TClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Documents of the commanding ECR waiting for automatic print.
void AddDocuments(int count, int lines) {
    Run("EXECUTE BLOCK (N INTEGER = ?, K INTEGER = ?) AS DECLARE I INTEGER = 0; DECLARE J INTEGER; "
                 "DECLARE ID INTEGER; BEGIN WHILE (I < N) DO BEGIN ID = GEN_ID(DOC_ID_GEN, 1); "
                 "INSERT INTO DocH (DocUniqID, DocSrvId, Ecr, EcrId, Nulirane, Vreme, OperNo, Bon, Total0, "
                 "FiscPrinted, Masa, Nadbavki, AutoFisc) VALUES (:ID, :ID, 3, 100003, 1, CURRENT_TIMESTAMP, 5, "
                 ":I, 1.20 * :K, 0, 57, 0, 1); J = 0; WHILE (J < K) DO BEGIN "
                 "INSERT INTO DocL (DocUniqID, Plu, Cena, Qty, Total, TrnCode, DocLVat) "
                 "VALUES (:ID, 100 + :J, 1.20, 1, 1.20, 128, 2); J = J + 1; END I = I + 1; END END",
                 {count, lines});
}

struct TRecord {
    std::uint8_t Cop;
    std::string Buff;
};

// The bare round trip: each record sent as soon as the one before it has
// its result, by a client that does nothing else.
double BareRecordsPerSecond(std::uint16_t port, const std::vector<TRecord>& records) {
    TSockClient client;
    bool connected = false;
    std::size_t done = 0;
    bool granted = false;
    auto send = [&](std::size_t i) {
        std::string msg;
        (void)PackMsg(msg, SET_PRINT, records[i].Cop, kFiscal, 0, {}, records[i].Buff);
        client.SendData(msg);
    };
    TClock::time_point start;
    client.OnConnect = [&] { connected = true; };
    client.OnDataIn = [&](const std::string& data) {
        TServerMsg m;
        if (!UnpackMsg(data, m) || m.Set != SET_PRINT) return;
        if (m.Cop == COP_REQ) {
            granted = m.Err == ERR_NONE;
            return;
        }
        if (done >= records.size() || m.Cop != records[done].Cop) return; // COP_NOTIFY
        if (++done < records.size()) send(done);
    };
    client.SetEnabled(true);
    client.RemoteHost = "127.0.0.1";
    client.RemotePort = port;
    client.Connect();
    if (!WaitFor([&] { return connected; })) throw std::runtime_error("no connection to the server");
    // The relay's connection may still be closing at the server.
    for (int tries = 0; !granted; ++tries) {
        if (tries == 50) throw std::runtime_error("set 13 not granted");
        std::string take;
        (void)PackMsg(take, SET_PRINT, COP_REQ, kFiscal, 0, {}, {});
        client.SendData(take);
        WaitFor([&] { return granted; }, 100);
    }
    start = TClock::now();
    send(0);
    if (!WaitFor([&] { return done == records.size(); }, 600000)) throw std::runtime_error("a record got no result");
    return static_cast<double>(records.size()) / Seconds(TClock::now() - start);
}

void PumpAgainstBareRoundTrip(benchmark::State& state) {
    const int docs = EnvCount("MEROVO_BENCH_RELAY_DOCS", 10);
    const int lines = EnvCount("MEROVO_BENCH_RELAY_LINES", 5);
    TEcrSimProcess sim(ECRSIM_PROGRAM,
                       {"--baud", std::to_string(kBaud), "--wire-time", "--asks", "9:A", std::to_string(kFiscal)});
    TSrvSettingsRecord record = DefaultSrvSettings();
    TServerEngine engine;
    engine.SetVersionText("v1.0.8.1");
    engine.Start(sim.Port(), kBaud, 0, 1, record);

    TRelayMode mode;
    mode.AutoPrint = true;
    mode.FiscalEcr = kFiscal;
    mode.FiscalModel = 1;
    mode.CommandingEcrs.Include(kCommanding);
    std::vector<TRecord> sent;
    std::vector<double> pumpRates, bareRates, ratios;
    const std::string journal =
        (std::filesystem::temp_directory_path() / ("receiptrelay-bench-" + std::to_string(getpid()) + ".jnl")).string();
    for (auto _ : state) {
        sent.clear();
        AddDocuments(docs, lines);
        double pump = 0;
        {
            TRelayClient relay(g_db, engine.TcpPort(), mode, [&](const std::string& msg) {
                TServerMsg m;
                if (UnpackMsg(msg, m) && m.Set == SET_PRINT) sent.push_back({m.Cop, m.Buff});
            });
            relay.relay.SetKeepFile(journal);
            if (!relay.Start()) throw std::runtime_error("the relay's sets were not granted");
            const auto start = TClock::now();
            relay.relay.NextReceipt();
            const std::size_t records = static_cast<std::size_t>(docs * (lines + 9));
            if (!WaitFor([&] { return sent.size() >= records && !relay.relay.Pump().Busy(); }, 600000))
                throw std::runtime_error("the pump did not finish");
            pump = static_cast<double>(sent.size()) / Seconds(TClock::now() - start);
        } // its connection closes: the server frees set 13 and stops polling the fiscal ECR
        const double bare = BareRecordsPerSecond(engine.TcpPort(), sent);
        state.SetIterationTime(static_cast<double>(sent.size()) / pump);
        pumpRates.push_back(pump);
        bareRates.push_back(bare);
        ratios.push_back(pump / bare);
    }
    // Medians: a round that met a busy moment of the machine does not decide.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::filesystem::remove(journal);
    state.counters["records_per_round"] = static_cast<double>(sent.size());
    state.counters["pump_records_per_s"] = median(pumpRates);
    state.counters["bare_records_per_s"] = median(bareRates);
    state.counters["ratio"] = median(ratios);
}

// --- The request lookup ----------------------------------------------------------

int g_documents = 0;

// Documents up to n in all: the first 10,000 unprinted, one per receipt
// number of ECRs 2..21; every other one printed, receipt numbers repeating.
void FillTo(int n) {
    for (int from = g_documents; from < n; from += 100000) {
        const int to = std::min(n, from + 100000);
        Run("EXECUTE BLOCK (A INTEGER = ?, B INTEGER = ?) AS DECLARE I INTEGER; BEGIN I = A; "
                     "WHILE (I < B) DO BEGIN INSERT INTO DocH (DocUniqID, DocSrvId, Ecr, EcrId, Nulirane, Vreme, "
                     "OperNo, Bon, Total0, FiscPrinted, Nadbavki, AutoFisc) VALUES (GEN_ID(DOC_ID_GEN, 1), :I, "
                     "2 + MOD(:I, 20), 100, :I / 1000, CURRENT_TIMESTAMP, 1, MOD(:I, 10000) / 20, 3.00, "
                     "IIF(:I < 10000, 0, 1), 0, 0); I = I + 1; END END",
                     {from, to});
    }
    g_documents = std::max(g_documents, n);
    Run("SET STATISTICS INDEX DocH_Ecr_Bon_Fisc");
    Run("SET STATISTICS INDEX DocH_Fisc");
}

void RequestLookup(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool indexed = state.range(1) != 0;
    FillTo(n);
    Run(indexed ? "ALTER INDEX DocH_Ecr_Bon_Fisc ACTIVE" : "ALTER INDEX DocH_Ecr_Bon_Fisc INACTIVE");
    TRelayDocs docs(g_db);
    std::mt19937 random(7);
    std::size_t found = 0;
    for (auto _ : state) {
        const int i = static_cast<int>(random() % 10000); // an unprinted document
        found += docs.UnprintedByReceipt(i % 10000 / 20, 2 + i % 20).size();
    }
    docs.EndComposition();
    state.counters["found_per_lookup"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    Run("ALTER INDEX DocH_Ecr_Bon_Fisc ACTIVE");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!CreateBenchDatabase(g_db)) return 1;
    Run("INSERT INTO Kasi (LogNo, ID, Model, Komentar, DecPoint) VALUES (9, 100009, 1, 'FISCAL', 2)");
    Run("INSERT INTO Kasi (LogNo, ID, Model, Komentar, DecPoint) VALUES (3, 100003, 2, 'BAR', 2)");
    Run("INSERT INTO Opers (OperNo, ImeOper) VALUES (5, 'IVAN')");
    Run("EXECUTE BLOCK AS DECLARE J INTEGER = 0; BEGIN WHILE (J < 100) DO BEGIN "
              "INSERT INTO Nomen (PluCod, Ime, Stn, Grp, VAT) VALUES (100 + :J, 'ITEM ' || :J, 1, 2, 2); "
              "J = J + 1; END END");

    benchmark::RegisterBenchmark("PumpAgainstBareRoundTrip", PumpAgainstBareRoundTrip)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    for (int n : {20000, 200000, 1000000})
        for (int indexed : {1, 0})
            benchmark::RegisterBenchmark("RequestLookup", RequestLookup)
                ->ArgNames({"docs", "indexed"})
                ->Args({n, indexed})
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DropBenchDatabase(g_db);
    return 0;
}
