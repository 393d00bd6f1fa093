// The sales export against the real server with forced writes on, in a
// database of its own made from the schema script and filled with 25,000
// documents of four lines, each of its own item (100,000 lines;
// MEROVO_BENCH_EXPORT_DOCUMENTS sets another number of documents). For each
// format, ExportAgainstReference/<format> times two ways of exporting them:
//   the export   the detailed export run: every line marked, the records of
//                each document handed to the disk and then its marks
//                committed
//   reference    the same rows by the same SELECT, written into the same
//                file format; per document the records flushed, one UPDATE
//                marking all its lines and one commit
// The documents are taken in five rounds of a fifth each, and in each round
// both ways export the same documents from unmarked lines and an empty
// file, the reference first in every other round: so both meet the same
// state of the database and the same load of the disk, whose syncs take
// most of the time and drift over minutes. Counters: rows per second of
// each and time_ratio, the export's time over the reference's (the goal is
// 1.2 or less). Run it from a Release build: build-bench/bench/export_bench.
#include "accountingfeed/ClExpPodroben.h"
#include "accountingfeed/ExFormats.h"
#include "bench/BenchDatabase.h"
#include "common/MerovoMsg.h"
#include "dbf/DbfError.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

constexpr int kLinesPerDocument = 4;

int DocumentCount() {
    const char* env = std::getenv("MEROVO_BENCH_EXPORT_DOCUMENTS");
    const int n = env ? std::atoi(env) : 25000;
    return n > 0 ? n : 25000;
}

TIBDatabase g_db;
std::string g_folder;

void Fill() {
    RunBenchBlock(
        g_db,
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; DECLARE J INTEGER; BEGIN "
        "WHILE (I <= " +
            std::to_string(DocumentCount()) +
            ") DO BEGIN "
            "INSERT INTO DocH (DocUniqID, DocSrvId, Ecr, EcrId, Nulirane, Vreme, OperNo, Bon, "
            "Total0, FiscPrinted, "
            "Nadbavki) VALUES (:I, :I, 1 + MOD(:I, 4), 400001, 7, DATEADD(MOD(:I, 30) DAY TO "
            "TIMESTAMP "
            "'2026-03-01 09:00:00'), 1, MOD(:I, 10000), 10.00, 1, 0); "
            "J = 0; WHILE (J < " +
            std::to_string(kLinesPerDocument) +
            ") DO BEGIN "
            "INSERT INTO DocL (DocUniqID, Plu, Cena, Qty, Total, TrnCode, NadbOtst, DocLVat) "
            "VALUES (:I, 1000 + MOD(:I * 7 + :J * 13, 500), 1.25 + :J, 2, 2.50 + 2 * :J, 128, 0, "
            "1); "
            "J = J + 1; END I = I + 1; END END",
        {});
}

std::string FileOf(const std::string& format) {
    return g_folder + "/" + format + (format.ends_with("DBF") ? ".DBF" : ".TXT");
}

// The documents of a round.
struct TRound {
    int First, Last;
};
constexpr int kRounds = 5;
TRound RoundOf(int round) {
    const int per = (DocumentCount() + kRounds - 1) / kRounds;
    return {round * per + 1, std::min(DocumentCount(), (round + 1) * per)};
}

// The versions that the marking and unmarking leave behind are collected
// by a full read, so that no way meets more of them than the other.
void CollectGarbage() {
    RunBenchBlock(g_db,
                  "EXECUTE BLOCK AS DECLARE N INTEGER; BEGIN SELECT COUNT(*) FROM DocL INTO N; END",
                  {});
}

// Only the round's lines unmarked (`all`: every other line marked) and no file.
void StartRound(const std::string& format, TRound round, bool all) {
    RunBenchBlock(g_db,
                  all ? "EXECUTE BLOCK (A INTEGER = ?, B INTEGER = ?) AS BEGIN UPDATE DocL SET "
                        "Obrab = IIF(DocUniqID BETWEEN :A AND :B, 0, 1); END"
                      : "EXECUTE BLOCK (A INTEGER = ?, B INTEGER = ?) AS BEGIN UPDATE DocL SET "
                        "Obrab = 0 WHERE DocUniqID BETWEEN :A AND :B; END",
                  {round.First, round.Last});
    CollectGarbage();
    std::remove(FileOf(format).c_str());
}

using TClock = std::chrono::steady_clock;

// Each gives the rows it wrote and adds its time to `seconds`.
std::int64_t RunExport(const TSalesExportFormat& format, double& seconds) {
    std::unique_ptr<TExport> e = format.Create(g_db, 0xFFFF);
    e->FileName = FileOf(format.Id);
    e->JournalFileName = g_folder + "/accountingfeed.JRN";
    std::int64_t written = 0;
    e->Hooks.AfterRecord = [&written] { ++written; };
    const auto start = TClock::now();
    e->Execute();
    seconds += std::chrono::duration<double>(TClock::now() - start).count();
    return written;
}

std::int64_t RunReference(const TSalesExportFormat& format, TRound round, double& seconds) {
    const auto start = TClock::now();
    std::unique_ptr<TExportTarget> target = format.MakeTarget();
    target->Open(FileOf(format.Id));
    TIBTransaction tr(g_db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr), mark(tr);
    mark.SetSQL("UPDATE DocL SET OBRAB=BitSet(Obrab,0) WHERE DocUniqID=:DUID");
    auto endDocument = [&](int doc) {
        target->Flush();
        mark.ParamByName("DUID").SetInteger(doc);
        mark.ExecQuery();
        tr.CommitRetaining();
    };
    q.SetSQL(TExpPodroben::kSelection);
    q.ParamByName("MDUID").SetInteger(round.First); // where the export's run starts
    q.ParamByName("MAXDUID").SetInteger(round.Last);
    BindEcrList(q, 0xFFFF);
    q.ExecQuery();
    TLayoutRow row(target->Layout(), q);
    const int docColumn = q.FieldIndex("DOCUNIQID");
    int doc = -1;
    std::int64_t rows = 0;
    for (; !q.Eof(); q.Next()) {
        const int duid = q.Fields(static_cast<std::size_t>(docColumn)).AsInteger();
        if (doc >= 0 && duid != doc) endDocument(doc);
        doc = duid;
        target->Write(row);
        ++rows;
    }
    if (doc >= 0) endDocument(doc);
    tr.Rollback();
    target->Close();
    seconds += std::chrono::duration<double>(TClock::now() - start).count();
    return rows;
}

void ExportAgainstReference(benchmark::State& state, const std::string& id) {
    const TSalesExportFormat& format =
        SalesExportFormats()[static_cast<std::size_t>(IndexOfFormat(id))];
    for (auto _ : state) {
        double exportSeconds = 0, referenceSeconds = 0;
        std::int64_t exported = 0, referenced = 0;
        for (int r = 0; r < kRounds; ++r) {
            const TRound round = RoundOf(r);
            for (int side = 0; side < 2; ++side) {
                StartRound(id, round, r == 0 && side == 0);
                if ((side == 0) == (r % 2 == 0))
                    referenced += RunReference(format, round, referenceSeconds);
                else
                    exported += RunExport(format, exportSeconds);
            }
        }
        if (exported != referenced ||
            exported != std::int64_t{DocumentCount()} * kLinesPerDocument) {
            state.SkipWithError("the two ways wrote different rows");
            return;
        }
        state.SetIterationTime(exportSeconds);
        state.counters["export_rows_per_s"] = static_cast<double>(exported) / exportSeconds;
        state.counters["reference_rows_per_s"] = static_cast<double>(referenced) / referenceSeconds;
        state.counters["time_ratio"] = exportSeconds / referenceSeconds;
    }
}

} // namespace

int main(int argc, char** argv) {
    SetFormatSettings("dd.mm.yy");
    DbfMessagesToLog();
    if (!CreateBenchDatabase(g_db)) return 1;
    char folder[] = "/tmp/export-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    g_folder = folder;
    Fill();
    for (const char* format : {"FmtFullTXT", "FmtFullDBF"})
        benchmark::RegisterBenchmark((std::string("ExportAgainstReference/") + format).c_str(),
                                     ExportAgainstReference, std::string(format))
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseManualTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* format : {"FmtFullTXT", "FmtFullDBF"})
        std::remove(FileOf(format).c_str());
    std::remove((g_folder + "/accountingfeed.JRN").c_str());
    rmdir(folder);
    DropBenchDatabase(g_db);
    return 0;
}
