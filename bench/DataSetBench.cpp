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

#include "bench/TimedApart.h"

#include <benchmark/benchmark.h>

namespace {

TIBDatabase g_db;
constexpr int kAccounts = 100000;

const char* kSelect =
    "SELECT A.AccID, A.AccType, A.Overdraft, A.Saldo, A.Holds, A.Oborot, A.Available, A.DiscOborot, A.Block, "
    "A.ExpDate, A.LA, A.LimTr, A.LimDay, A.LimWeek, T.AccName, M.Name, M.Komentar FROM Accounts A "
    "INNER JOIN AccTypes T ON A.AccType = T.TypeID "
    "LEFT OUTER JOIN Members M ON (A.AccID = M.AccID) AND (M.AccMemID = 0)\nORDER BY A.AccID";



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
        TimedApart(
        state, "loop_ms",
        [&] { return PlainFetch(plain, [](const auto& v) { benchmark::DoNotOptimize(v); }) == kAccounts; }, stepName,
        [&] { return step(ds); });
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
    FillAccountsWithHolders(g_db, kAccounts);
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
