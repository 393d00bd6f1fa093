// The period closing on 100,000 accounts, 1,000,000 documents and 200,000
// refused requests (bench/CardData.h), in two databases of its own filled
// from one seed, against the real server with forced writes on:
//   Reference/PlainSQL    the closing's effect as plain set-based SQL: the
//                         ten statements with the end written in, NOT
//                         EXISTS for "no documents", one snapshot
//                         transaction through the layer, on copy B
//   Closing/DatabaseStep  the closing itself (TPeriodClosing::Close) on
//                         copy A, timed from the end of its backup to its
//                         commit: the carry-forward, deletions and resets;
//                         the whole closing (period row and backup included)
//                         and the backup alone are its counters
// Afterwards both copies must hold the same documents, accounts, refusals,
// marks and folded card payments; the ratio of the step to the reference is
// printed (the goal is 1.15 or less). Run it from a Release build: build-bench/bench/closing_bench.
#include "backoffice/BoDBDefs.h"
#include "backoffice/admin/PeriodClosing.h"
#include "bench/CardData.h"
#include "common/MerovoMsg.h"
#include "platform/DateTime.h"
#include "platform/IBServices.h"
#include "platform/MessageBox.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <iostream>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSeed = 20240913;

TIBDatabase g_closing, g_reference;
double g_plain = 0, g_step = 0, g_whole = 0, g_backup = 0;

// The closing's question answered Yes; the moment of its success noted.
class TBenchSink : public TMessageBoxSink {
public:
    int Show(const TMessageBoxRequest& request) override {
        Last = Clock::now();
        Text = request.Text;
        return IDYES;
    }
    Clock::time_point Last;
    std::string Text;
};
TBenchSink g_sink;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void PlainSQL(benchmark::State& state) {
    const std::string end = std::string("'") + kCardDataEnd + "'";
    const std::string keepFrom = "DATEADD(DAY, -6, CAST(CAST(CAST(" + end + " AS TIMESTAMP) AS DATE) AS TIMESTAMP))";
    const std::string statements[] = {
        "DELETE FROM DeletedMembers WHERE EraseDate <= " + end,
        "DELETE FROM EventCard WHERE Data <= " + end,
        "INSERT INTO DocCard (TransID, DocType, AccID, Suma, Data) SELECT GEN_ID(tb_Doc_Id, 1), 43, D.AccID, "
        "SUM(D.Suma), CAST(" + end + " AS TIMESTAMP) FROM DocCard D WHERE D.Data < " + end +
            " AND D.DocType BETWEEN 1 AND 49 GROUP BY D.AccID HAVING SUM(D.Suma) < -0.001 OR SUM(D.Suma) > 0.001",
        "INSERT INTO DocCard (TransID, DocType, AccID, Suma, Data) SELECT GEN_ID(tb_Doc_Id, 1), 80, D.AccID, "
        "SUM(D.Suma_Bonus), CAST(" + end + " AS TIMESTAMP) FROM DocCard_Bonus D WHERE D.Data < " + end +
            " GROUP BY D.AccID HAVING SUM(D.Suma_Bonus) < -0.001 OR SUM(D.Suma_Bonus) > 0.001",
        "DELETE FROM FoldedPayments WHERE Data < " + keepFrom,
        "INSERT INTO FoldedPayments (AccID, Data, Suma) SELECT D.AccID, D.Data, D.Suma FROM DocCard D "
        "WHERE D.DocType = 1 AND D.Data >= " + keepFrom + " AND D.Data < " + end,
        "DELETE FROM DocCard WHERE Data < " + end,
        "DELETE FROM Accounts A WHERE A.Block = 4 AND NOT EXISTS (SELECT 1 FROM DocCard D WHERE D.AccID = A.AccID)",
        "DELETE FROM FoldedPayments F WHERE NOT EXISTS (SELECT 1 FROM Accounts A WHERE A.AccID = F.AccID)",
        "UPDATE Accounts A SET Block = 0, Oborot = 0, DiscOborot = 0, DiscGiven = 0, BonusToGive = 0 "
        "WHERE A.Block = 3 AND NOT EXISTS (SELECT 1 FROM DocCard D WHERE D.AccID = A.AccID)",
    };
    for (auto _ : state) {
        const auto start = Clock::now();
        TIBTransaction tr(g_reference, kTpbConcurrency);
        tr.StartTransaction();
        for (const std::string& sql : statements) g_reference.ExecuteImmediate(tr, sql);
        tr.Commit();
        g_plain = Seconds(start, Clock::now());
        state.SetIterationTime(g_plain);
    }
}

void Closing(benchmark::State& state) {
    for (auto _ : state) {
        backoffice::TPeriodClosing closing(g_closing);
        Clock::time_point backedUp;
        closing.Backup = [&](const std::string& file) {
            const auto start = Clock::now();
            TIBBackupService svc;
            svc.DatabaseName = backoffice::SetupService(svc, g_closing);
            svc.BackupFile = file;
            svc.Options = TIBBackupService::boIgnoreLimbo | TIBBackupService::boNonTransportable;
            std::size_t lines = 0;
            svc.Execute([&](const std::string&) { ++lines; });
            backedUp = Clock::now();
            g_backup = Seconds(start, backedUp);
            return true;
        };
        TDateTime end;
        TryStrToDateTime("13.09.2024 04:48:00", end);
        const std::string file = BenchFile("-period.gbk");
        const auto start = Clock::now();
        const bool closed = closing.Close(0, backoffice::FirstPeriodStart(), end, file);
        std::remove(file.c_str());
        if (!closed) {
            state.SkipWithError("the closing did not close the period");
            return;
        }
        g_whole = Seconds(start, g_sink.Last);
        g_step = Seconds(backedUp, g_sink.Last);
        state.SetIterationTime(g_step);
        state.counters["whole_s"] = g_whole;
        state.counters["backup_s"] = g_backup;
    }
}

// What the closing leaves, in a few rows of text.
std::vector<std::string> Outcome(TIBDatabase& db) {
    std::vector<std::string> out;
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    for (const char* sql :
         {"SELECT COUNT(*) || ' ' || SUM(Suma) || ' ' || SUM(AccID) || ' ' || SUM(DocType) || ' ' || MIN(Data) FROM DocCard",
          "SELECT COUNT(*) || ' ' || SUM(Suma) || ' ' || SUM(AccID * DocType) FROM DocCard WHERE DocType IN (43, 80)",
          "SELECT COUNT(*) || ' ' || SUM(Block) || ' ' || SUM(Oborot) || ' ' || SUM(BonusToGive) FROM Accounts",
          "SELECT COUNT(*) || ' ' || MIN(Data) FROM EventCard",
          "SELECT COUNT(*) || ' ' || SUM(Suma) || ' ' || MIN(Data) FROM FoldedPayments",
          "SELECT COUNT(*) || ' ' || MIN(EraseDate) FROM DeletedMembers WHERE AccID <= 20000"}) {
        TIBSQL q(tr);
        q.SetSQL(sql);
        q.ExecQuery();
        out.push_back(q.Fields(0).AsString());
    }
    tr.Commit();
    return out;
}

} // namespace

int main(int argc, char** argv) {
    SetFormatSettings("dd.mm.yy");
    SetMessageBoxSink(&g_sink);
    if (!CreateBenchDatabase(g_closing, "-closing") || !CreateBenchDatabase(g_reference, "-reference")) return 1;
    std::cout << "filling both copies from seed " << kSeed << "...\n";
    FillCardData(g_closing, kSeed);
    FillCardData(g_reference, kSeed);
    if (Outcome(g_closing) != Outcome(g_reference)) {
        std::cerr << "the two copies differ before the closing\n";
        return 1;
    }
    benchmark::RegisterBenchmark("Reference/PlainSQL", PlainSQL)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("Closing/DatabaseStep", Closing)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const std::vector<std::string> a = Outcome(g_closing), b = Outcome(g_reference);
    const bool same = a == b;
    for (std::size_t i = 0; i < a.size(); ++i) std::cout << a[i] << (a[i] == b[i] ? " = " : " <> ") << b[i] << "\n";
    std::cout << (same ? "results equal" : "RESULTS DIFFER") << "\n";
    if (g_plain > 0)
        std::printf("database step / plain SQL: %.2f (goal <= 1.15); whole closing %.1f s, of which backup %.1f s\n",
                    g_step / g_plain, g_whole, g_backup);
    DropBenchDatabase(g_closing);
    DropBenchDatabase(g_reference);
    return same ? 0 : 1;
}
