// The datasets of the forms against the database layer's own statement, on
// the accounts register's join of 17 columns over 100,000 accounts with their
// holders, in a database of their own made from the schema script:
//   OpenAgainstPlainLoop     TIBDataSet::Open (every row fetched and kept)
//                            against a TIBSQL loop that reads every column
//                            of every row with its typed getter; the ratio
//                            is Open's time over the loop's
//   LocateMissAgainstLoop    a Locate on the holder's name that finds
//                            nothing, against the same loop
// Both ways run in each iteration, timed apart, so that both meet the same
// load of the machine. Run it from a Release build: build-bench/bench/dataset_bench.
#include "bench/BenchDatabase.h"
#include "platform/IBDataSet.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

TIBDatabase g_db;
constexpr int kAccounts = 100000;

const char* kSelect =
    "SELECT A.AccID, A.AccType, A.Overdraft, A.Saldo, A.Holds, A.Oborot, A.Available, A.DiscOborot, A.Block, "
    "A.ExpDate, A.LA, A.LimTr, A.LimDay, A.LimWeek, T.AccName, M.Name, M.Komentar FROM Accounts A "
    "INNER JOIN AccTypes T ON A.AccType = T.TypeID "
    "LEFT OUTER JOIN Members M ON (A.AccID = M.AccID) AND (M.AccMemID = 0)\nORDER BY A.AccID";

void Fill() {
    RunBenchBlock(g_db,
                  "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN "
                  "WHILE (I <= 5) DO BEGIN INSERT INTO AccTypes (TypeID, AccName) VALUES (:I, 'Type ' || :I); "
                  "I = I + 1; END END",
                  {});
    RunBenchBlock(g_db,
                  "EXECUTE BLOCK (N INTEGER = ?) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO BEGIN "
                  "INSERT INTO Accounts (AccID, AccType, Saldo, Overdraft, Holds, Block, ExpDate, LA, LimTr, "
                  "LimDay, LimWeek, Oborot, DiscOborot) VALUES (:I, 1 + MOD(:I, 5), MOD(:I, 1000) + 0.25, 50, 5, "
                  "MOD(:I, 7), DATEADD(MOD(:I, 900) DAY TO DATE '2024-01-01'), MOD(:I, 2), 100, 200, 500, "
                  ":I / 10.0, :I / 100.0); "
                  "INSERT INTO Members (PersonID, AccID, AccMemID, Name, Komentar) VALUES (:I * 100, :I, 0, "
                  "'Holder ' || :I, 'Account of holder ' || :I); I = I + 1; END END",
                  {kAccounts});
}

// The plain way: every column of every row read with its typed getter.
std::size_t PlainLoop(TIBSQL& q) {
    std::size_t rows = 0;
    for (q.ExecQuery(); !q.Eof(); q.Next(), ++rows) {
        for (std::size_t i = 0; i < q.FieldCount(); ++i) {
            const TIBValue& c = q.Fields(i);
            if (c.IsNull()) continue;
            switch (c.Type()) {
            case TIBFieldType::SmallInt:
            case TIBFieldType::Integer:
            case TIBFieldType::BigInt: benchmark::DoNotOptimize(c.AsScaled(c.Scale())); break;
            case TIBFieldType::Double: benchmark::DoNotOptimize(c.AsDouble()); break;
            case TIBFieldType::Date:
            case TIBFieldType::Timestamp: benchmark::DoNotOptimize(c.AsDateTime()); break;
            default: benchmark::DoNotOptimize(c.AsString()); break;
            }
        }
    }
    q.Close();
    return rows;
}

using TClock = std::chrono::steady_clock;

// Each iteration runs the plain loop, then `step` on the dataset, timed apart;
// `opened`: the dataset is open before the first step.
template <typename TStep>
void AgainstPlainLoop(benchmark::State& state, bool opened, const char* stepName, TStep step) {
    TIBTransaction tr(g_db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL plain(tr);
    plain.SetSQL(kSelect);
    TIBDataSet ds(&tr);
    ds.SelectSQL = kSelect;
    if (opened) ds.Open();
    std::chrono::duration<double> loopTime{0}, stepTime{0};
    for (auto _ : state) {
        auto t0 = TClock::now();
        if (PlainLoop(plain) != kAccounts) state.SkipWithError("rows missing");
        auto t1 = TClock::now();
        if (!step(ds)) state.SkipWithError("the dataset did not do its part");
        auto t2 = TClock::now();
        loopTime += t1 - t0;
        stepTime += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["loop_ms"] = loopTime.count() * 1000 / n;
    state.counters[stepName] = stepTime.count() * 1000 / n;
    state.counters["ratio"] = stepTime.count() / loopTime.count();
}

void OpenAgainstPlainLoop(benchmark::State& state) {
    AgainstPlainLoop(state, false, "open_ms", [](TIBDataSet& ds) {
        ds.Open();
        const bool all = ds.RecordCount() == kAccounts;
        ds.Close();
        return all;
    });
}

void LocateMissAgainstLoop(benchmark::State& state) {
    AgainstPlainLoop(state, true, "locate_ms", [](TIBDataSet& ds) {
        return !ds.Locate("NAME", "Holder X", loCaseInsensitive | loPartialKey);
    });
}

} // namespace

int main(int argc, char** argv) {
    if (!CreateBenchDatabase(g_db)) return 1;
    Fill();
    benchmark::RegisterBenchmark("OpenAgainstPlainLoop", OpenAgainstPlainLoop)
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("LocateMissAgainstLoop", LocateMissAgainstLoop)
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DropBenchDatabase(g_db);
    return 0;
}
