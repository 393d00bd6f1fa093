// Backup and restore through backoffice's forms against the server's own
// gbak, on one database of 100,000 accounts and 1,000,000 documents
// (bench/CardData.h), on the same server and disk:
//   Backup   the unattended backup form (TfmIBBackUp: the service on a
//            worker thread, every line into the memo) against
//            "gbak -b -l -nt -v -se localhost:service_mgr" (ignore limbo,
//            non-transportable, verbose: the form's options)
//   Restore  the unattended restore form (TfmIBRestore: replace, no shadow,
//            verbose, the database checked online afterwards) against
//            "gbak -rep -k -v -se localhost:service_mgr"
// gbak logs in through ISC_USER and ISC_PASSWORD. Both ways run in each
// iteration, timed apart (bench/TimedApart.h), so that both meet the same
// load; "ratio" is the form's time over gbak's (the goal is 1.2 or less).
// Run it from a Release build, offscreen:
// QT_QPA_PLATFORM=offscreen build-bench/bench/backup_bench.
#include "backoffice/admin/IBBackUp.h"
#include "backoffice/admin/IBRestore.h"
#include "bench/CardData.h"
#include "bench/TimedApart.h"
#include "common/MerovoMsg.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

TIBDatabase g_db;
std::string g_path;

// The restore form's message of success, answered at once.
class TBenchSink : public TMessageBoxSink {
public:
    int Show(const TMessageBoxRequest&) override { return IDOK; }
};
TBenchSink g_sink;

bool Gbak(const std::string& arguments) {
    return std::system(("gbak " + arguments + " -se localhost:service_mgr > /dev/null").c_str()) == 0;
}

void Backup(benchmark::State& state) {
    const std::string formFile = BenchFile("-form.gbk"), gbakFile = BenchFile("-gbak.gbk");
    TimedApart(
        state, "gbak_ms",
        [&] {
            std::remove(gbakFile.c_str());
            return Gbak("-b -l -nt -v " + g_path + " " + gbakFile);
        },
        "form_ms",
        [&] {
            std::remove(formFile.c_str());
            return TfmIBBackUp::ExecuteUnattended(g_db, formFile, nullptr) == IDOK;
        });
}

void Restore(benchmark::State& state) {
    const std::string formFile = BenchFile("-form.gbk"), gbakFile = BenchFile("-gbak.gbk");
    const std::string formTarget = BenchFile("-form-restored.fdb"), gbakTarget = BenchFile("-gbak-restored.fdb");
    TIBDatabase target;
    ConnectBenchDatabase(target, formTarget);
    TimedApart(
        state, "gbak_ms", [&] { return Gbak("-rep -k -v " + gbakFile + " " + gbakTarget); }, "form_ms",
        [&] { return TfmIBRestore::ExecuteUnattended(target, formFile, nullptr) == IDOK; });
    target.Close();
    for (const std::string& path : {formTarget, gbakTarget}) {
        TIBDatabase restored;
        ConnectBenchDatabase(restored, path);
        try {
            restored.Open();
            DropBenchDatabase(restored);
        } catch (const EIBError& e) {
            std::cerr << "restored database " << path << " not dropped: " << e.what() << "\n";
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    SetApplicationTitle("backoffice 3.0.0.7");
    SetFormatSettings("dd.mm.yy");
    SetMessageBoxSink(&g_sink);
    setenv("ISC_USER", "SYSDBA", 1);
    setenv("ISC_PASSWORD", BenchSetting("FIREBIRD_SYSDBA_PASSWORD").c_str(), 1);
    if (!CreateBenchDatabase(g_db, "-backup")) return 1;
    g_path = BenchFile("-backup.fdb");
    std::cout << "filling the database...\n";
    FillCardData(g_db, 7);
    benchmark::RegisterBenchmark("Backup", Backup)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
    benchmark::RegisterBenchmark("Restore", Restore)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* f : {"-form.gbk", "-gbak.gbk"}) std::remove(BenchFile(f).c_str());
    DropBenchDatabase(g_db);
    return 0;
}
