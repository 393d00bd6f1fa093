// The items import against the real server, 100,000 items with one barcode
// each, in fresh databases made from the schema script (tests/support):
//   ImportAgainstPlainInserts  per iteration, timed apart:
//     reference  a prepared INSERT of every item and every barcode row in
//                one transaction, into an empty database
//     fresh      the item text file and the barcode file imported into
//                another empty database
//     again      the same two files once more (no row written)
//     changed    an item file with every tenth price changed, and the
//                barcode file again
// Counters: rows per second of the reference and the fresh import, the
// fresh import's ratio (reference time / import time, goal >= 0.7), the
// repeated and the changed run's time over the fresh one's (goal for the
// repeat: below 0.1) and the rows each wrote. The server's password and
// data folder come from FIREBIRD_SYSDBA_PASSWORD and FIREBIRD_DATA_DIR, else
// from scripts/merovo.conf. Run it from a Release build:
// build-bench/bench/import_bench.
#include "importer/ClImpBarText.h"
#include "importer/ClImpText.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>

namespace {

constexpr int kItems = 100000;

using TSeconds = std::chrono::duration<double>;

std::string ItemLine(int code, int cents) {
    char line[128];
    std::snprintf(line, sizeof line, ";%d;%lld;Item %d;%d.%02d;%d;%d;%d;0;0;\r\n", code,
                  3800000000000LL + code, code, cents / 100, cents % 100, 1 + code % 9,
                  1 + code % 99, 1 + code % 8);
    return line;
}

struct TFiles {
    TTempDir dir;
    std::string items, changed, barcodes;
    TFiles()
        : items(dir.File("items.txt")), changed(dir.File("changed.txt")),
          barcodes(dir.File("bar.txt")) {
        std::string a, b, c;
        for (int code = 1; code <= kItems; ++code) {
            a += ItemLine(code, 100 + code % 5000);
            b += ItemLine(code, 100 + code % 5000 + (code % 10 == 0 ? 1 : 0));
            c += std::to_string(code) + ";1;" + std::to_string(2000000000000LL + code) + ";\r\n";
        }
        WriteFileBytes(items, a);
        WriteFileBytes(changed, b);
        WriteFileBytes(barcodes, c);
    }
};

// Both files imported; the rows written, and the time in `elapsed`.
int Import(TIBDatabase& db, const std::string& items, const std::string& barcodes,
           TSeconds& elapsed) {
    const auto start = std::chrono::steady_clock::now();
    TImpExpText itemRun(db);
    itemRun.ImportFileName = items;
    itemRun.RunImport();
    TImpExpBarCodesText barRun(db);
    barRun.ImportFileName = barcodes;
    barRun.RunImport();
    elapsed = std::chrono::steady_clock::now() - start;
    return itemRun.Inserts + itemRun.Updates + itemRun.Deletes + barRun.Inserts + barRun.Updates +
           barRun.Deletes;
}

// The same rows through prepared inserts in one transaction.
TSeconds PlainInserts(TIBDatabase& db) {
    const auto start = std::chrono::steady_clock::now();
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL item(tr), bar(tr);
    item.SetSQL(
        "INSERT INTO Nomen(PluCod,BarCod,BigIme,Ime,Cena,Stn,Grp,VAT,ArtGrupa,Miarka,CialoQty)"
        "VALUES(:PluCod,:BarCod,:BigIme,:Ime,:Cena,:Stn,:Grp,:VAT,:ArtGrupa,:Miarka,:CialoQty)");
    bar.SetSQL("INSERT INTO NomenBarCodes(Plu,BarNo,BarCode) VALUES(:Plu,:BarNo,:BarCode)");
    for (int code = 1; code <= kItems; ++code) {
        const std::string name = "Item " + std::to_string(code);
        item.ParamByName("PluCod").SetInt64(code);
        item.ParamByName("BarCod").SetString(std::to_string(3800000000000LL + code));
        item.ParamByName("BigIme").SetString(name);
        item.ParamByName("Ime").SetString(name);
        item.ParamByName("Cena").SetCurrency(Currency::FromRaw((100 + code % 5000) * 100LL));
        item.ParamByName("Stn").SetInteger(1 + code % 9);
        item.ParamByName("Grp").SetInteger(1 + code % 99);
        item.ParamByName("VAT").SetInteger(1 + code % 8);
        item.ParamByName("ArtGrupa").SetString("N");
        item.ParamByName("Miarka").SetString("pcs");
        item.ParamByName("CialoQty").SetString("N");
        item.ExecQuery();
        bar.ParamByName("Plu").SetInt64(code);
        bar.ParamByName("BarNo").SetInteger(1);
        bar.ParamByName("BarCode").SetString(std::to_string(2000000000000LL + code));
        bar.ExecQuery();
    }
    tr.Commit();
    return std::chrono::steady_clock::now() - start;
}

void ImportAgainstPlainInserts(benchmark::State& state) {
    static const TFiles files;
    TSeconds reference{0}, fresh{0}, again{0}, changed{0};
    int freshWrites = 0, againWrites = 0, changedWrites = 0;
    for (auto _ : state) {
        {
            TTestDatabase plainDb;
            TIBDatabase db;
            plainDb.Connect(db);
            reference += PlainInserts(db);
        }
        TTestDatabase importDb;
        TIBDatabase db;
        importDb.Connect(db);
        TSeconds t;
        freshWrites = Import(db, files.items, files.barcodes, t);
        fresh += t;
        state.SetIterationTime(t.count());
        againWrites = Import(db, files.items, files.barcodes, t);
        again += t;
        changedWrites = Import(db, files.changed, files.barcodes, t);
        changed += t;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["reference_rows_per_s"] = n * 2 * kItems / reference.count();
    state.counters["fresh_rows_per_s"] = n * 2 * kItems / fresh.count();
    state.counters["fresh_ratio"] = reference.count() / fresh.count();
    state.counters["again_over_fresh"] = again.count() / fresh.count();
    state.counters["changed_over_fresh"] = changed.count() / fresh.count();
    state.counters["fresh_writes"] = freshWrites;
    state.counters["again_writes"] = againWrites;
    state.counters["changed_writes"] = changedWrites;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("ImportAgainstPlainInserts", ImportAgainstPlainInserts)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::cerr << "import_bench: " << e.what() << "\n";
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
