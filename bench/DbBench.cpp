// The database routines against the real server with forced writes on, in a
// database of their own made from the schema script:
//   AddTrnLineAgainstPlainInsert  one staged line through AddTrnLine, its
//                               commit included, against a prepared INSERT
//                               with commit retaining per row (the ceiling)
//   AddTrnLinesToDoc/N          posting a receipt of N staged lines, first on
//                               empty sales tables, then after Fill1M has put
//                               1,000,000 rows into each of DocH and DocL
// The server's password and data folder come from FIREBIRD_SYSDBA_PASSWORD
// and FIREBIRD_DATA_DIR, else from scripts/merovo.conf. Run it from a
// Release build: build-bench/bench/db_bench.
#include "bench/BenchDatabase.h"
#include "common/AddTrnLinesToDoc.h"
#include "common/IBDBDefs.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

TIBDatabase g_db;
constexpr int kEcr = 1;

void RunBlock(const std::string& block, std::initializer_list<int> params) { RunBenchBlock(g_db, block, params); }

// n item lines of ECR kEcr (97 different items), a surcharge and two payments.
void StageReceipt(int n) {
    RunBlock("EXECUTE BLOCK (N INTEGER = ?) AS DECLARE I INTEGER = 0; BEGIN "
             "WHILE (I < N) DO BEGIN "
             "INSERT INTO TrnLines (DocSrvID, DocLine, ECR, Plu, Cena, Qty, Total, TrnCode, NadbOtst, TrnVAT) "
             "VALUES (1, :I, 1, 1000 + MOD(:I, 97), 1.50, 2, 3.00, 128, 0, 1); I = I + 1; END "
             "INSERT INTO TrnLines (DocSrvID, DocLine, ECR, Plu, Cena, Qty, Total, TrnCode) "
             "VALUES (1, :N, 1, 0, 0.50, 1, 0.50, 134); "
             "INSERT INTO TrnLines (DocSrvID, DocLine, ECR, Plu, Cena, Qty, Total, TrnCode) "
             "VALUES (1, :N + 1, 1, 1, 2.00, 1, 2.00, 135); "
             "INSERT INTO TrnLines (DocSrvID, DocLine, ECR, Plu, Cena, Qty, Total, TrnCode) "
             "VALUES (1, :N + 2, 1, 0, 1.00, 1, 1.00, 135); END",
             {n});
}

// One row each way per iteration, timed apart, so that both meet the same
// load of the machine: the ratio is AddTrnLine's rate over the plain one's.
void AddTrnLineAgainstPlainInsert(benchmark::State& state) {
    TIBTransaction plainTr(g_db, kTpbReadCommitted);
    plainTr.StartTransaction();
    TIBSQL plain(plainTr);
    plain.SetSQL("INSERT INTO TrnLines(DocSrvID,DocLine,ECR,Plu,Cena,Qty,Total,TrnCode,NadbOtst,TrnVAT) "
                 "VALUES(:DocSrvID,:DocLine,:ECR,:Plu,:Cena,:Qty,:Total,:TrnCode,0,:TrnVAT)");
    TIBTransaction stageTr(g_db, kTpbReadCommitted);
    TIBSQL stage(stageTr);
    const Currency cena = *Currency::Parse("1.50"), qty = *Currency::Parse("2"), total = *Currency::Parse("3.00");
    std::chrono::duration<double> plainTime{0}, stageTime{0};
    int line = 0;
    for (auto _ : state) {
        ++line;
        auto t0 = std::chrono::steady_clock::now();
        plain.ParamByName("DocSrvID").SetInteger(2);
        plain.ParamByName("DocLine").SetInteger(line);
        plain.ParamByName("ECR").SetInteger(kEcr + 1);
        plain.ParamByName("Plu").SetInt64(1000 + line % 97);
        plain.ParamByName("Cena").SetCurrency(cena);
        plain.ParamByName("Qty").SetCurrency(qty);
        plain.ParamByName("Total").SetCurrency(total);
        plain.ParamByName("TrnCode").SetInteger(128);
        plain.ParamByName("TrnVAT").SetInteger(1);
        plain.ExecQuery();
        plainTr.CommitRetaining();
        auto t1 = std::chrono::steady_clock::now();
        AddTrnLine(stage, kEcr + 2, true, 2, line, 1000 + line % 97, cena, qty, 128, 1);
        auto t2 = std::chrono::steady_clock::now();
        plainTime += t1 - t0;
        stageTime += t2 - t1;
    }
    double n = static_cast<double>(state.iterations());
    state.counters["plain_rows_per_s"] = n / plainTime.count();
    state.counters["AddTrnLine_rows_per_s"] = n / stageTime.count();
    state.counters["ratio"] = plainTime.count() / stageTime.count();
    stageTr.Commit();
    plainTr.Commit();
    RunBlock("EXECUTE BLOCK AS BEGIN DELETE FROM TrnLines; END", {});
}

void AddTrnLinesToDocBench(benchmark::State& state) {
    auto lines = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        StageReceipt(lines);
        state.ResumeTiming();
        AddTrnLinesToDoc(g_db, 1, kEcr, 100, 1, 1, 1, TTrnDocTrace::Brief);
    }
}

// 1,000,000 headers, each with one line, of other ECRs, in commits of 100,000.
void Fill1M(benchmark::State& state) {
    for (auto _ : state) {
        for (int from = 0; from < 1000000; from += 100000)
            RunBlock("EXECUTE BLOCK (A INTEGER = ?, B INTEGER = ?) AS DECLARE I INTEGER; DECLARE ID INTEGER; "
                     "BEGIN I = A; WHILE (I < B) DO BEGIN ID = GEN_ID(DOC_ID_GEN, 1); "
                     "INSERT INTO DocH (DocUniqID, DocSrvId, Ecr, EcrId, Nulirane, Vreme, OperNo, Bon, Total0, "
                     "FiscPrinted, Nadbavki, Obrab) VALUES (:ID, :I, 2 + MOD(:I, 20), 100, :I / 1000, "
                     "DATEADD(-MOD(:I, 365) DAY TO CURRENT_TIMESTAMP), 1, :I, 3.00, 1, 0, 0); "
                     "INSERT INTO DocL (DocUniqID, Plu, Cena, Qty, Total, TrnCode, NadbOtst, DocLVat) "
                     "VALUES (:ID, 1000 + MOD(:I, 97), 1.50, 2, 3.00, 128, 0, 1); I = I + 1; END END",
                     {from, from + 100000});
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!CreateBenchDatabase(g_db)) return 1;
    // Wall time: the server's disk writes are the cost, not this process's CPU.
    benchmark::RegisterBenchmark("AddTrnLineAgainstPlainInsert", AddTrnLineAgainstPlainInsert)
        ->MinTime(4.0)
        ->UseRealTime();
    for (int n : {5, 50, 200})
        benchmark::RegisterBenchmark("AddTrnLinesToDoc/empty", AddTrnLinesToDocBench)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark("Fill1M", Fill1M)->Iterations(1)->Unit(benchmark::kSecond);
    for (int n : {5, 50, 200})
        benchmark::RegisterBenchmark("AddTrnLinesToDoc/1M", AddTrnLinesToDocBench)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DropBenchDatabase(g_db);
    return 0;
}
