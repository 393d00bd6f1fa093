// The accounts register over 100,000 accounts with their holders, in a
// database of its own made from the schema script, against a plain TIBSQL
// fetch of the very statement the register runs (every column of every row
// read with its typed getter), both in each iteration, timed apart:
//   OpenRegister          the register's first load (all states, by number)
//   SortByHolder          a reload sorted by "Титуляр" (the holder's name,
//                         then the number), back on the current account
//   ReloadBackToAccount   the reload after a new account or an edit: the
//                         list reopened and the account found again
//   LocateMissOnHolder    a locator's search on "Титуляр" that finds nothing
// The ratio counter is the step's time over the fetch's. Run it from a
// Release build: build-bench/bench/registers_bench.
#include "backoffice/registers/AccountsList.h"
#include "bench/BenchDatabase.h"

#include "bench/TimedApart.h"

#include <benchmark/benchmark.h>

namespace {

TIBDatabase g_db;
constexpr int kAccounts = 100000;
constexpr std::int64_t kAccount = 73456;

// Each iteration fetches the register's statement plainly, then runs `step`
// on the register, timed apart. `prepare` sets the register's sort before
// the first iteration; the fetch runs what the register then runs.
template <typename TPrepare, typename TStep>
void AgainstPlainFetch(benchmark::State& state, const char* stepName, TPrepare prepare,
                       TStep step) {
    TIBTransaction tr(g_db, kTpbReadCommitted);
    tr.StartTransaction();
    backoffice::TAccountsList list(tr);
    prepare(list);
    list.Reload(kAccount);
    TIBSQL plain(tr);
    plain.SetSQL(list.DataSet.SelectSQL.Text());
    plain.ParamByName("Blk").SetInteger(list.Filter);
    TimedApart(
        state, "fetch_ms",
        [&] {
            return PlainFetch(plain, [](const auto& v) { benchmark::DoNotOptimize(v); }) ==
                   kAccounts;
        },
        stepName, [&] { return step(list); });
}

void None(backoffice::TAccountsList&) {}

void OpenRegister(benchmark::State& state) {
    AgainstPlainFetch(state, "open_ms", None, [](backoffice::TAccountsList& list) {
        list.DataSet.Close();
        list.Reload();
        return list.DataSet.RecordCount() == kAccounts;
    });
}

void SortByHolder(benchmark::State& state) {
    AgainstPlainFetch(
        state, "sort_ms", [](backoffice::TAccountsList& list) { list.SortField = "Name"; },
        [](backoffice::TAccountsList& list) {
            list.Reload(); // back on the current account
            return list.CurrentAccID() == kAccount;
        });
}

void ReloadBackToAccount(benchmark::State& state) {
    AgainstPlainFetch(state, "reload_ms", None, [](backoffice::TAccountsList& list) {
        list.Reload(kAccount);
        return list.CurrentAccID() == kAccount;
    });
}

void LocateMissOnHolder(benchmark::State& state) {
    AgainstPlainFetch(state, "locate_ms", None, [](backoffice::TAccountsList& list) {
        return !list.DataSet.Locate("Name", "Holder X", loCaseInsensitive | loPartialKey);
    });
}

} // namespace

int main(int argc, char** argv) {
    if (!CreateBenchDatabase(g_db)) return 1;
    FillAccountsWithHolders(g_db, kAccounts);
    for (auto [name, fn] :
         {std::pair{"OpenRegister", &OpenRegister}, std::pair{"SortByHolder", &SortByHolder},
          std::pair{"ReloadBackToAccount", &ReloadBackToAccount},
          std::pair{"LocateMissOnHolder", &LocateMissOnHolder}})
        benchmark::RegisterBenchmark(name, fn)
            ->Iterations(10)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DropBenchDatabase(g_db);
    return 0;
}
