// The runs over all accounts on 100,000 active accounts in 10 types, in a
// database of its own with forced writes on, against a plain
// "UPDATE Accounts SET Saldo = Saldo + 50 WHERE Block = 0" committed on its
// own; both in each iteration, timed apart:
//   CouponDeposit     the automatic coupon deposit (a document per account)
//   CouponSetBalance  the automatic balance set (two documents per account)
//   GroupUpdate       the group update, every account of kind 'N' (two
//                     documents per account)
// Each starts on an empty DocCard, which its three runs fill. The ratio
// counter is the run's time over the plain update's. Run it from a
// Release build: build-bench/bench/moneyops_bench.
#include "backoffice/operations/MoneyOps.h"
#include "bench/BenchDatabase.h"
#include "bench/TimedApart.h"

#include <benchmark/benchmark.h>

namespace {

TIBDatabase g_db;
constexpr int kAccounts = 100000;

bool PlainUpdate() {
    TIBTransaction tr(g_db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL("UPDATE Accounts SET Saldo = Saldo + 50 WHERE Block = 0");
    q.ExecQuery();
    const bool all = q.RowsAffected() == kAccounts;
    tr.Commit();
    return all;
}

template <typename TRun>
void AgainstPlainUpdate(benchmark::State& state, const char* runName, TRun run) {
    TimedApart(state, "update_ms", PlainUpdate, runName, [&] {
        const backoffice::TRunResult r = run();
        return r.Accounts == kAccounts && r.Skipped == 0;
    });
}

void CouponDeposit(benchmark::State& state) {
    AgainstPlainUpdate(state, "run_ms", [] { return backoffice::RunAutoOper(g_db, 0, 0); });
}

void CouponSetBalance(benchmark::State& state) {
    AgainstPlainUpdate(state, "run_ms", [] { return backoffice::RunAutoOper(g_db, 1, 0); });
}

void GroupUpdate(benchmark::State& state) {
    AgainstPlainUpdate(state, "run_ms", [] { return backoffice::ApplyGroupUpdate(g_db, 0); });
}

} // namespace

int main(int argc, char** argv) {
    if (!CreateBenchDatabase(g_db)) return 1;
    RunBenchBlock(g_db,
                  "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN "
                  "WHILE (I <= 10) DO BEGIN INSERT INTO AccTypes (TypeID, AccName, STicket) "
                  "VALUES (:I, 'Type ' || :I, 10 * :I); I = I + 1; END END",
                  {});
    RunBenchBlock(
        g_db,
        "EXECUTE BLOCK (N INTEGER = ?) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO BEGIN "
        "INSERT INTO Accounts (AccID, AccType, Saldo, BonusToGive, AccSTicket, AddSTicket) "
        "VALUES (:I, 1 + MOD(:I, 10), MOD(:I, 1000) + 0.25, MOD(:I, 7), 20, 'N'); I = I + 1; END "
        "END",
        {kAccounts});
    for (auto [name, fn] :
         {std::pair{"CouponDeposit", &CouponDeposit},
          std::pair{"CouponSetBalance", &CouponSetBalance}, std::pair{"GroupUpdate", &GroupUpdate}})
        benchmark::RegisterBenchmark(name, fn)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DropBenchDatabase(g_db);
    return 0;
}
