// The export run of one day's sales on a database that holds a year of a
// shop's sales, against the same run on a database that holds none: the
// work of a run must follow what it exports, not the history.
//
// Both databases are made from the schema script on the real server with
// forced writes on. The year: MEROVO_BENCH_YEAR_REGISTERS registers of the
// export's mask (default 4; a busy shop has 10), each with
// MEROVO_BENCH_YEAR_RECEIPTS receipts a day (default 40; a busy shop 150)
// of eight lines for 365 days, all exported long ago, each receipt with the
// fiscal register's copy on ECR 16, outside the mask and never exported,
// and a sale and its void on the first register each day, which no run
// writes. The defaults fill 116,800 documents of 934,400 lines in a minute
// or two; a busy shop's year is MEROVO_BENCH_YEAR_REGISTERS=10
// MEROVO_BENCH_YEAR_RECEIPTS=150.
//
// Before the rounds, one run on each database finds where each register
// stands and keeps it in its record, as the installed export does. Then
// ExportYear/<format> takes three rounds: a day's sales (the same on both
// databases) are posted, and a new export object (a start, as the one-shot
// run of a scheduler makes) runs once on each database, in turns first.
// Counters: the seconds of each side's median run, time_ratio (full over
// empty; the goal is 1.5 or less), and the rows of DocH and DocL each run
// read, as the server counts them (rows_full, rows_empty). Run it from a
// Release build: build-bench/bench/export_year_bench.
#include "accountingfeed/ClExport.h"
#include "accountingfeed/ExFormats.h"
#include "bench/BenchDatabase.h"
#include "common/MerovoMsg.h"
#include "dbf/DbfError.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

namespace {

constexpr int kDays = 365;
constexpr int kLines = 8;
constexpr int kCopyEcr = 16;
constexpr int kRounds = 3;

int Setting(const char* name, int fallback) {
    const char* env = std::getenv(name);
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : fallback;
}
int Registers() { return std::min(15, Setting("MEROVO_BENCH_YEAR_REGISTERS", 4)); }
int Receipts() { return Setting("MEROVO_BENCH_YEAR_RECEIPTS", 40); }
std::uint16_t Mask() { return static_cast<std::uint16_t>((1u << Registers()) - 1); }

struct TSide {
    const char* Name;
    TIBDatabase Db;
    std::string Folder;
};
TSide g_full{"full", {}, {}}, g_empty{"empty", {}, {}};

// `days` days of sales from `firstDay` days after 2025-03-01, numbered by
// the document generator: per day and register the receipts, each with its
// fiscal copy on kCopyEcr; `exported`: the registers' lines marked
// exported, and a sale and its void on register 1 each day left as they are.
void PostDays(TIBDatabase& db, int firstDay, int days, bool exported) {
    RunBenchBlock(
        db,
        "EXECUTE BLOCK (D0 INTEGER = ?, DN INTEGER = ?, R INTEGER = ?, N INTEGER = ?, X INTEGER = ?) AS "
        "DECLARE D INTEGER; DECLARE E INTEGER; DECLARE B INTEGER; DECLARE L INTEGER; "
        "DECLARE ID INTEGER; DECLARE C INTEGER; DECLARE T TIMESTAMP; BEGIN D = D0; "
        "WHILE (D < D0 + DN) DO BEGIN E = 1; WHILE (E <= R) DO BEGIN B = 1; "
        "WHILE (B <= N) DO BEGIN "
        "T = DATEADD(B * 5 MINUTE TO DATEADD(D DAY TO TIMESTAMP '2025-03-01 08:00:00')); "
        "ID = GEN_ID(DOC_ID_GEN, 1); C = GEN_ID(DOC_ID_GEN, 1); "
        "INSERT INTO DocH (DocUniqID, DocSrvId, Ecr, EcrId, Nulirane, Vreme, OperNo, Bon, Total0, "
        "FiscPrinted, VremeToDate) VALUES (:ID, :ID, :E, 400000 + :E, 1 + :D, :T, 1, :B, 16, 1, CAST(:T AS DATE)); "
        "INSERT INTO DocH (DocUniqID, DocSrvId, Ecr, EcrId, Nulirane, Vreme, OperNo, Bon, Total0, "
        "FiscPrinted, VremeToDate) VALUES (:C, :C, " + std::to_string(kCopyEcr) +
            ", 400016, 1 + :D, :T, 1, :B, 16, 1, CAST(:T AS DATE)); "
            "L = 0; WHILE (L < " + std::to_string(kLines) + ") DO BEGIN "
            "INSERT INTO DocL (DocUniqID, Plu, Cena, Qty, Total, TrnCode, DocLVat, Obrab) "
            "VALUES (:ID, 1000 + MOD(:B * 7 + :L * 13, 500), 2, 1, 2, 128, 1, :X); "
            "INSERT INTO DocL (DocUniqID, Plu, Cena, Qty, Total, TrnCode, DocLVat, Obrab) "
            "VALUES (:C, 1000 + MOD(:B * 7 + :L * 13, 500), 2, 1, 2, 128, 1, 0); "
            "L = L + 1; END "
            "IF (E = 1 AND B = 1) THEN BEGIN "
            "INSERT INTO DocL (DocUniqID, Plu, Cena, Qty, Total, TrnCode, DocLVat) VALUES (:ID, 77, 3, 1, 3, 128, 1); "
            "INSERT INTO DocL (DocUniqID, Plu, Cena, Qty, Total, TrnCode, DocLVat) VALUES (:ID, 77, 3, -1, -3, 128, 1); "
            "END B = B + 1; END E = E + 1; END D = D + 1; END END",
        {firstDay, days, Registers(), Receipts(), exported ? 1 : 0});
}

// Rows of DocH and DocL this connection has read so far.
std::int64_t SalesRowsRead(TIBDatabase& db) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL("SELECT COALESCE(SUM(R.MON$RECORD_SEQ_READS + R.MON$RECORD_IDX_READS), 0) FROM MON$ATTACHMENTS A "
             "JOIN MON$TABLE_STATS T ON T.MON$STAT_ID = A.MON$STAT_ID "
             "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID "
             "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION AND T.MON$TABLE_NAME IN ('DOCH', 'DOCL')");
    q.ExecQuery();
    const std::int64_t rows = q.Fields(0).AsInt64();
    q.Close();
    tr.Commit();
    return rows;
}

using TClock = std::chrono::steady_clock;

struct TRun {
    double Seconds = 0;
    std::int64_t Rows = 0;
    std::int64_t Written = 0;
};

// A start and its run, as the one-shot run of a scheduler makes them.
TRun RunExport(TSide& side, const TSalesExportFormat& format) {
    TRun run;
    const std::int64_t before = SalesRowsRead(side.Db);
    const auto start = TClock::now();
    std::unique_ptr<TExport> e = format.Create(side.Db, Mask());
    e->FileName = side.Folder + "/SALES." + format.Ext;
    e->JournalFileName = side.Folder + "/accountingfeed.JRN";
    e->ExportedFileName = side.Folder + "/accountingfeed.EXP";
    e->Hooks.AfterRecord = [&run] { ++run.Written; };
    e->Execute();
    run.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
    run.Rows = SalesRowsRead(side.Db) - before;
    return run;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int g_day = kDays; // the next day to post

void ExportYear(benchmark::State& state, const std::string& id) {
    const TSalesExportFormat& format = SalesExportFormats()[static_cast<std::size_t>(IndexOfFormat(id))];
    for (auto _ : state) {
        std::vector<double> full, empty;
        std::int64_t rowsFull = 0, rowsEmpty = 0;
        for (int r = 0; r < kRounds; ++r) {
            for (TSide* side : {&g_full, &g_empty})
                PostDays(side->Db, g_day, 1, false);
            ++g_day;
            TRun a, b;
            if (r % 2 == 0) {
                a = RunExport(g_full, format);
                b = RunExport(g_empty, format);
            } else {
                b = RunExport(g_empty, format);
                a = RunExport(g_full, format);
            }
            if (a.Written != b.Written || a.Written == 0) {
                state.SkipWithError("the two databases exported different records");
                return;
            }
            full.push_back(a.Seconds);
            empty.push_back(b.Seconds);
            rowsFull = std::max(rowsFull, a.Rows);
            rowsEmpty = std::max(rowsEmpty, b.Rows);
        }
        const double f = Median(full), e = Median(empty);
        state.SetIterationTime(f);
        state.counters["full_s"] = f;
        state.counters["empty_s"] = e;
        state.counters["time_ratio"] = f / e;
        state.counters["rows_full"] = static_cast<double>(rowsFull);
        state.counters["rows_empty"] = static_cast<double>(rowsEmpty);
    }
}

const char* const kFormats[] = {"FmtFullTXT", "FmtFullDBF", "FmtFullDicsTXT", "FmtSummarizedTXT",
                                "FmtSuperSummarizedTXT", "FmtOrdersTXT"};

} // namespace

int main(int argc, char** argv) {
    SetFormatSettings("dd.mm.yy");
    DbfMessagesToLog();
    if (!CreateBenchDatabase(g_full.Db, "-full") || !CreateBenchDatabase(g_empty.Db, "-empty")) return 1;
    for (TSide* side : {&g_full, &g_empty}) {
        char folder[] = "/tmp/export-year-bench-XXXXXX";
        if (!mkdtemp(folder)) return 1;
        side->Folder = folder;
    }
    const auto start = TClock::now();
    PostDays(g_full.Db, 0, kDays, true);
    std::cout << "a year of " << Registers() << " registers, " << Receipts() << " receipts a day: "
              << std::chrono::duration<double>(TClock::now() - start).count() << " s to fill\n";
    // Where each register stands, kept in the record, as after the runs of a year.
    for (TSide* side : {&g_full, &g_empty})
        RunExport(*side, SalesExportFormats()[0]);
    for (const char* format : kFormats)
        benchmark::RegisterBenchmark((std::string("ExportYear/") + format).c_str(), ExportYear, std::string(format))
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (TSide* side : {&g_full, &g_empty}) {
        std::filesystem::remove_all(side->Folder);
        DropBenchDatabase(side->Db);
    }
    return 0;
}
