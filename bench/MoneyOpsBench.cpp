// The runs over all accounts on 100,000 active accounts in 10 types, in a
// database of its own with forced writes on, each against its fair
// reference: the same documents and the same updates in one concurrency
// transaction, the documents read from Accounts in its own order:
//   CouponDeposit     the automatic coupon deposit (a document per account)
//   CouponSetBalance  the automatic balance set (two documents per account)
//   GroupUpdate       the group update, every account of kind 'N' (two
//                     documents per account)
// each with DocCard empty (doccard:0) and holding 1,000,000 documents
// (doccard:1000000) at the start. Before the reference and before the run
// DocCard is brought back to that start and the garbage of the step before
// collected, so both start alike. Counters: reference_ms, run_ms and
// "ratio", the run's time over the reference's (the goal: 1.2 or less).
// Run it from a Release build: build-bench/bench/moneyops_bench.
#include "backoffice/operations/MoneyOps.h"
#include "bench/BenchDatabase.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

TIBDatabase g_db;
constexpr int kAccounts = 100000;
constexpr int kTypes = 10;
std::int64_t g_docCardRows = 0; // the documents that make the present start state

std::int64_t Count(const std::string& sql) {
    TIBTransaction tr(g_db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL(sql);
    q.ExecQuery();
    const std::int64_t n = q.Fields(0).AsInt64();
    tr.Commit();
    return n;
}

void Exec(const std::string& sql) {
    RunBenchBlock(g_db, sql, {});
}

// DocCard holds exactly the `rows` documents of the start state (1..rows,
// one per account and type, made in one statement), and the versions the
// steps before left are collected (the scans visit them).
void StartState(std::int64_t rows) {
    if (rows != g_docCardRows) {
        Exec("DELETE FROM DocCard");
        Count("SELECT COUNT(*) FROM DocCard");
        Exec("SET GENERATOR tb_Doc_Id TO 0");
        if (rows > 0)
            Exec("INSERT INTO DocCard (TransID, DocType, AccID, Suma) "
                 "SELECT Gen_ID(tb_Doc_Id, 1), 10, A.AccID, -1 FROM Accounts A, AccTypes T "
                 "WHERE T.TypeID <= " +
                 std::to_string(rows / kAccounts) + " ORDER BY A.AccID");
        g_docCardRows = rows;
    }
    Exec("DELETE FROM DocCard WHERE TransID > " + std::to_string(g_docCardRows));
    Count("SELECT COUNT(*) FROM DocCard WHERE TransID > " + std::to_string(g_docCardRows));
    Count("SELECT COUNT(*) FROM Accounts");
}

// The same documents and updates as the run, in one transaction.
bool Reference(const std::vector<std::string>& inserts, const std::string& update,
               std::int64_t documents) {
    TIBTransaction tr(g_db, kTpbConcurrency);
    tr.StartTransaction();
    std::int64_t written = 0;
    for (const std::string& insert : inserts) {
        TIBSQL q(tr);
        q.SetSQL("INSERT INTO DocCard (TransID, DocType, AccID, Suma) " + insert);
        q.ExecQuery();
        written += q.RowsAffected();
    }
    TIBSQL u(tr);
    u.SetSQL(update);
    u.ExecQuery();
    const bool all = u.RowsAffected() == kAccounts && written == documents;
    tr.Commit();
    return all;
}

struct TRunKind {
    std::vector<std::string> Inserts; // the reference's selects of documents
    std::string Update;               // the reference's update
    int DocumentsPerAccount;
    std::function<backoffice::TRunResult()> Run;
};

void AgainstReference(benchmark::State& state, const TRunKind& kind) {
    using TClock = std::chrono::steady_clock;
    std::chrono::duration<double> referenceTime{0}, runTime{0};
    const std::int64_t documents = std::int64_t{kind.DocumentsPerAccount} * kAccounts;
    for (auto _ : state) {
        StartState(state.range(0));
        auto t0 = TClock::now();
        if (!Reference(kind.Inserts, kind.Update, documents))
            state.SkipWithError("the reference did not do its part");
        auto t1 = TClock::now();
        StartState(state.range(0));
        auto t2 = TClock::now();
        const backoffice::TRunResult r = kind.Run();
        auto t3 = TClock::now();
        if (r.Accounts != kAccounts || r.Documents != documents || r.Skipped != 0)
            state.SkipWithError("the run did not do its part");
        referenceTime += t1 - t0;
        runTime += t3 - t2;
        state.SetIterationTime(std::chrono::duration<double>(t3 - t2).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["reference_ms"] = referenceTime.count() * 1000 / n;
    state.counters["run_ms"] = runTime.count() * 1000 / n;
    state.counters["ratio"] = runTime.count() / referenceTime.count();
}

const std::string kCoupon = "(SELECT T.STicket FROM AccTypes T WHERE T.TypeID = A.AccType)";

const TRunKind kCouponDeposit{
    {"SELECT Gen_ID(tb_Doc_Id, 1), 12, A.AccID, -" + kCoupon + " FROM Accounts A WHERE A.Block = 0"},
    "UPDATE Accounts A SET A.Saldo = A.Saldo + " + kCoupon + " WHERE A.Block = 0",
    1,
    [] { return backoffice::RunAutoOper(g_db, 0, 0); }};

const TRunKind kCouponSetBalance{
    {"SELECT Gen_ID(tb_Doc_Id, 1), 13, A.AccID, A.Saldo FROM Accounts A WHERE A.Block = 0",
     "SELECT Gen_ID(tb_Doc_Id, 1), 13, A.AccID, -" + kCoupon + " FROM Accounts A WHERE A.Block = 0"},
    "UPDATE Accounts A SET A.Saldo = " + kCoupon + " WHERE A.Block = 0",
    2,
    [] { return backoffice::RunAutoOper(g_db, 1, 0); }};

const TRunKind kGroupUpdate{
    {"SELECT Gen_ID(tb_Doc_Id, 1), 16, AccID, Saldo FROM Accounts",
     "SELECT Gen_ID(tb_Doc_Id, 1), 16, AccID, -AccSTicket FROM Accounts"},
    "UPDATE Accounts SET Saldo = AccSTicket",
    2,
    [] { return backoffice::ApplyGroupUpdate(g_db, 0); }};

} // namespace

int main(int argc, char** argv) {
    if (!CreateBenchDatabase(g_db)) return 1;
    RunBenchBlock(g_db,
                  "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN "
                  "WHILE (I <= " +
                      std::to_string(kTypes) +
                      ") DO BEGIN INSERT INTO AccTypes (TypeID, AccName, STicket) "
                      "VALUES (:I, 'Type ' || :I, 10 * :I); I = I + 1; END END",
                  {});
    RunBenchBlock(
        g_db,
        "EXECUTE BLOCK (N INTEGER = ?) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO BEGIN "
        "INSERT INTO Accounts (AccID, AccType, Saldo, BonusToGive, AccSTicket, AddSTicket) "
        "VALUES (:I, 1 + MOD(:I, 10), MOD(:I, 1000) + 0.25, MOD(:I, 7), 20, 'N'); I = I + 1; END "
        "END",
        {kAccounts});
    // The empty starts first, so that the 1,000,000 documents are made once.
    for (std::int64_t rows : {std::int64_t{0}, std::int64_t{1000000}})
        for (auto [name, kind] : {std::pair{"CouponDeposit", &kCouponDeposit},
                                  std::pair{"CouponSetBalance", &kCouponSetBalance},
                                  std::pair{"GroupUpdate", &kGroupUpdate}})
            benchmark::RegisterBenchmark(
                name, [kind](benchmark::State& state) { AgainstReference(state, *kind); })
                ->ArgName("doccard")
                ->Arg(rows)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DropBenchDatabase(g_db);
    return 0;
}
