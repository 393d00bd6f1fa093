// The DBF engine against shapelib on the same work: 100,000 records of ten
// mixed fields (C, N with and without decimals, D, L) appended to a new
// table, then every field of every record read back. Both write to files in
// one folder (a fresh one below the working folder). The engine runs with
// exclusive and with shared opening; shared appends take the append lock
// for every record, as the dataset always does.
#include "common/MerovoMsg.h"
#include "dbf/DbfError.h"
#include "dbf/TzDbf.h"
#include "platform/DateTime.h"

#include <benchmark/benchmark.h>
#include <shapefil.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRecords = 100000;

const std::vector<std::string> kFields = {"name,C,20,0",    "code,C,10,0",  "qty,N,9,3",
                                          "price,N,12,2",   "amount,N,14,2", "dept,N,3,0",
                                          "barcode,N,13,0", "day,D,8,0",    "paid,D,8,0",
                                          "ok,L,1,0"};

struct TValues {
    std::string Name, Code;
    double Qty, Price, Amount;
    int Dept;
    std::int64_t Barcode;
    int Year, Month, Day;
    bool Ok;
};

TValues ValuesOf(int i) {
    TValues v;
    v.Name = std::string("Item number ").append(std::to_string(i));
    v.Code = std::string("C").append(std::to_string(i % 99991));
    v.Qty = (i % 1000) / 8.0;
    v.Price = (i % 5000) / 4.0;
    v.Amount = v.Qty * v.Price;
    v.Dept = i % 100;
    v.Barcode = 4006381000000 + i;
    v.Year = 2020 + i % 7, v.Month = 1 + i % 12, v.Day = 1 + i % 28;
    v.Ok = i % 3 == 0;
    return v;
}

const std::string& Folder() {
    static const std::string folder = [] {
        std::string tmpl = (std::filesystem::current_path() / "dbf-bench-XXXXXX").string();
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) std::abort();
        std::string path = name.data();
        std::atexit([] { std::filesystem::remove_all(Folder()); });
        return path;
    }();
    return folder;
}

std::string EngineFile(bool exclusive) { return Folder() + (exclusive ? "/engine_x.DBF" : "/engine_s.DBF"); }
std::string ShapelibFile() { return Folder() + "/shapelib.dbf"; }

void EngineWrite(const std::string& file, bool exclusive) {
    std::filesystem::remove(file);
    TTzDbf dbf;
    dbf.SetExclusive(exclusive);
    dbf.SetDbfFileName(file);
    dbf.DbfFields() = kFields;
    dbf.Open();
    TDbfField* f[10];
    for (int k = 0; k < 10; ++k) f[k] = &dbf.Fields(k);
    for (int i = 0; i < kRecords; ++i) {
        TValues v = ValuesOf(i);
        dbf.Append();
        f[0]->SetAsString(v.Name);
        f[1]->SetAsString(v.Code);
        f[2]->SetAsFloat(v.Qty);
        f[3]->SetAsFloat(v.Price);
        f[4]->SetAsFloat(v.Amount);
        f[5]->SetAsInteger(v.Dept);
        f[6]->SetAsInteger(v.Barcode);
        f[7]->SetAsDateTime(EncodeDate(v.Year, v.Month, v.Day));
        f[8]->SetAsDateTime(EncodeDate(v.Year, v.Month, 28 - v.Day + 1));
        f[9]->SetAsBoolean(v.Ok);
        if (!dbf.Post()) std::abort();
    }
    dbf.Close();
}

void ShapelibWrite(const std::string& file) {
    std::filesystem::remove(file);
    DBFHandle h = DBFCreate(file.c_str());
    DBFAddField(h, "NAME", FTString, 20, 0);
    DBFAddField(h, "CODE", FTString, 10, 0);
    DBFAddField(h, "QTY", FTDouble, 9, 3);
    DBFAddField(h, "PRICE", FTDouble, 12, 2);
    DBFAddField(h, "AMOUNT", FTDouble, 14, 2);
    DBFAddField(h, "DEPT", FTInteger, 3, 0);
    DBFAddField(h, "BARCODE", FTDouble, 13, 0);
    DBFAddNativeFieldType(h, "DAY", 'D', 8, 0);
    DBFAddNativeFieldType(h, "PAID", 'D', 8, 0);
    DBFAddNativeFieldType(h, "OK", 'L', 1, 0);
    char day[48], paid[48];
    for (int i = 0; i < kRecords; ++i) {
        TValues v = ValuesOf(i);
        DBFWriteStringAttribute(h, i, 0, v.Name.c_str());
        DBFWriteStringAttribute(h, i, 1, v.Code.c_str());
        DBFWriteDoubleAttribute(h, i, 2, v.Qty);
        DBFWriteDoubleAttribute(h, i, 3, v.Price);
        DBFWriteDoubleAttribute(h, i, 4, v.Amount);
        DBFWriteIntegerAttribute(h, i, 5, v.Dept);
        DBFWriteDoubleAttribute(h, i, 6, static_cast<double>(v.Barcode));
        std::snprintf(day, sizeof day, "%04d%02d%02d", v.Year, v.Month, v.Day);
        std::snprintf(paid, sizeof paid, "%04d%02d%02d", v.Year, v.Month, 28 - v.Day + 1);
        DBFWriteStringAttribute(h, i, 7, day);
        DBFWriteStringAttribute(h, i, 8, paid);
        DBFWriteLogicalAttribute(h, i, 9, v.Ok ? 'T' : 'F');
    }
    DBFClose(h);
}

// A sum over every value read, so that no read can be left out.
struct TSum {
    double Numbers = 0;
    std::size_t Text = 0;
};

TSum EngineRead(const std::string& file, bool exclusive) {
    TTzDbf dbf;
    dbf.SetExclusive(exclusive);
    dbf.SetDbfFileName(file);
    dbf.Open();
    TDbfField* f[10];
    for (int k = 0; k < 10; ++k) f[k] = &dbf.Fields(k);
    TSum sum;
    for (dbf.First(); !dbf.Eof(); dbf.Next()) {
        sum.Text += f[0]->AsString().size() + f[1]->AsString().size();
        sum.Numbers += f[2]->AsFloat() + f[3]->AsFloat() + f[4]->AsFloat();
        sum.Numbers += static_cast<double>(f[5]->AsInteger() + f[6]->AsInteger() % 1000);
        sum.Numbers += f[7]->AsDateTime().Value + f[8]->AsDateTime().Value;
        sum.Numbers += f[9]->AsBoolean();
    }
    dbf.Close();
    return sum;
}

TDateTime ShapelibDate(const char* text) {
    int v[3] = {0, 0, 0}, len[3] = {4, 2, 2};
    for (int part = 0, pos = 0; part < 3; ++part)
        for (int k = 0; k < len[part]; ++k, ++pos) v[part] = v[part] * 10 + (text[pos] - '0');
    TDateTime dt;
    return TryEncodeDate(v[0], v[1], v[2], dt) ? dt : TDateTime(0);
}

TSum ShapelibRead(const std::string& file) {
    DBFHandle h = DBFOpen(file.c_str(), "rb");
    TSum sum;
    int n = DBFGetRecordCount(h);
    for (int i = 0; i < n; ++i) {
        sum.Text += std::string(DBFReadStringAttribute(h, i, 0)).size();
        sum.Text += std::string(DBFReadStringAttribute(h, i, 1)).size();
        sum.Numbers += DBFReadDoubleAttribute(h, i, 2) + DBFReadDoubleAttribute(h, i, 3) +
                       DBFReadDoubleAttribute(h, i, 4);
        sum.Numbers += static_cast<double>(
            DBFReadIntegerAttribute(h, i, 5) +
            static_cast<std::int64_t>(DBFReadDoubleAttribute(h, i, 6)) % 1000);
        sum.Numbers += ShapelibDate(DBFReadStringAttribute(h, i, 7)).Value +
                       ShapelibDate(DBFReadStringAttribute(h, i, 8)).Value;
        sum.Numbers += DBFReadLogicalAttribute(h, i, 9)[0] == 'T';
    }
    DBFClose(h);
    return sum;
}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    SetFormatSettings("dd.mm.yyyy");
    SetDbfMessageHandler([](const std::string&) {});
}

void BM_EngineAppend(benchmark::State& state) {
    Setup();
    bool exclusive = state.range(0) != 0;
    for (auto _ : state) EngineWrite(EngineFile(exclusive), exclusive);
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ShapelibAppend(benchmark::State& state) {
    Setup();
    for (auto _ : state) ShapelibWrite(ShapelibFile());
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_EngineScan(benchmark::State& state) {
    Setup();
    bool exclusive = state.range(0) != 0;
    EngineWrite(EngineFile(exclusive), exclusive);
    for (auto _ : state) benchmark::DoNotOptimize(EngineRead(EngineFile(exclusive), exclusive));
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ShapelibScan(benchmark::State& state) {
    Setup();
    ShapelibWrite(ShapelibFile());
    for (auto _ : state) benchmark::DoNotOptimize(ShapelibRead(ShapelibFile()));
    state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_EngineAppend)->ArgName("exclusive")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapelibAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineScan)->ArgName("exclusive")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapelibScan)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
