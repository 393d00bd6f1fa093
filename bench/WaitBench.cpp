// The wait of a served database (TIBDatabase::ServeEventsWhileWaiting, as
// backoffice's database is) on the forms' hot paths, against the same
// calls made directly on a database that is not served, both in a database
// of their own made from the schema script:
//   Fetch6000      the 6,000 rows of the accounts with their holders read
//   Statements500  500 small statements: a prepared SELECT of one account's
//                  balance, run and closed
// Each iteration does the direct calls first, then the served ones
// (TimedApart); "ratio" is the served time over the direct one. Run it from
// a Release build: build-bench/bench/wait_bench.
#include "bench/BenchDatabase.h"
#include "bench/TimedApart.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

TIBDatabase g_owner, g_direct, g_served;
constexpr int kAccounts = 6000;

void Fetch6000(benchmark::State& state) {
    auto fetch = [](TIBDatabase& db) {
        TIBTransaction tr(db, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL("SELECT A.*, M.Name FROM Accounts A LEFT JOIN Members M ON M.AccID = A.AccID AND "
                 "M.AccMemID = 0 "
                 "ORDER BY A.AccID");
        std::size_t kept = 0;
        const std::size_t rows = PlainFetch(q, [&](const auto&) { ++kept; });
        tr.Commit();
        return rows == kAccounts;
    };
    TimedApart(
        state, "direct_ms", [&] { return fetch(g_direct); }, "served_ms",
        [&] { return fetch(g_served); });
}

void Statements500(benchmark::State& state) {
    auto run = [](TIBDatabase& db) {
        TIBTransaction tr(db, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL("SELECT Saldo FROM Accounts WHERE AccID = :ID");
        bool found = true;
        for (int i = 1; i <= 500; ++i) {
            q.ParamByName("ID").SetInteger(i);
            q.ExecQuery();
            found = found && !q.Eof();
            q.Close();
        }
        tr.Commit();
        return found;
    };
    TimedApart(
        state, "direct_ms", [&] { return run(g_direct); }, "served_ms",
        [&] { return run(g_served); });
}

} // namespace

int main(int argc, char** argv) {
    // A served call waits with the Qt main thread's windows drawn.
    QCoreApplication app(argc, argv);
    if (!CreateBenchDatabase(g_owner)) return 1;
    FillAccountsWithHolders(g_owner, kAccounts);
    for (TIBDatabase* db : {&g_direct, &g_served}) {
        db->DatabaseName = g_owner.DatabaseName;
        db->Params = g_owner.Params;
        db->Params.Remove("page_size");
    }
    g_served.ServeEventsWhileWaiting = true;
    g_served.AnswerTimeout = 15;
    g_direct.Open();
    g_served.Open();
    benchmark::RegisterBenchmark("Fetch6000", Fetch6000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Statements500", Statements500)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_direct.Close();
    g_served.Close();
    DropBenchDatabase(g_owner);
    return 0;
}
