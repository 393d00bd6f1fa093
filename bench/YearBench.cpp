// A shop after a year against a shop that has just begun, side by side on
// the real server (forced writes on): the statements that run at every
// payment or alert must not grow with the history, the reports over a month
// and over the year are measured.
//
// The year's database: MEROVO_BENCH_YEAR_PERCENT of a busy shop's year
// (20 % by default, a few minutes to fill; 100 is 20,000 accounts, 1,464,525
// card payments and 109,500 refusals), with discounts, bonus and deposits
// beside the payments (one in eight each), spread evenly over the 365 days
// up to now, loaded without index statistics as a database that grew since
// its indexes were made. The new shop's: the same accounts, 200 payments
// and 20 refusals of the last day.
//
// Counters, each the median of its repetitions on the year's database
// (year_) and the new shop's (new_), and their ratio (goal <= 1.5):
//   MonitorFirstPage  the transaction monitor (the real form, offscreen)
//                     shown: its newest page read and fetched whole
//   MonitorAlert      a payment committed beside it, then the monitor's
//                     alert and the page fetched whole
//   LimitedPayment    a card payment of an account with day and week
//                     limits: request, turnovers, posting and commit
// Reports: each report over the last month and the whole year on the year's
// database, built and put on pages: ms and the peak memory it took (MB, the
// process's peak resident size over the resident size before it).
// PreviewDetailed{Month,Year}: the detailed report's preview opened on the
// built report until its first page is on the screen (first_page_ms) and
// the peak memory that took (MB, over the built report's).
//
// Run it from a Release build: build-bench/bench/year_bench.
#include "backoffice/BackOffice.h"
#include "backoffice/admin/TBMonitor.h"
#include "backoffice/reports/AccountReports.h"
#include "backoffice/reports/DiscountReports.h"
#include "backoffice/reports/ReportPreview.h"
#include "backoffice/reports/TotalsReports.h"
#include "bench/BenchDatabase.h"
#include "common/MerovoMsg.h"
#include "common/ServerProtocol.h"
#include "zizediziv/CardAuth.h"

#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <malloc.h>
#include <functional>

namespace {

using TClock = std::chrono::steady_clock;

struct TShop {
    TIBDatabase Db;
    int Accounts = 0;
};
TShop g_year, g_new;

int Percent() {
    const char* env = std::getenv("MEROVO_BENCH_YEAR_PERCENT");
    const int p = env ? std::atoi(env) : 20;
    return p > 0 ? p : 20;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <typename TStep> double Ms(TStep step) {
    const auto t0 = TClock::now();
    step();
    return std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
}

// Accounts 1..n with day and week limits, each its holder and card "C<n>",
// and the register 100001 (logical number 1).
void FillAccounts(TShop& shop, int accounts) {
    shop.Accounts = accounts;
    FillCardAccounts(shop.Db, accounts);
    RunBenchBlock(shop.Db, "INSERT INTO Kasi (LogNo, ID, Model, Komentar) VALUES (1, 100001, 1, 'Bar')", {});
}

// `payments` card payments and, for each seven of them, a discount, a
// bonus and a deposit, evenly over the last `seconds` up to now; `refusals`
// refusals over the same time. In blocks of 100,000 rows.
void FillHistory(TShop& shop, int payments, int refusals, int seconds) {
    const int rows = payments / 5 * 8;
    for (int from = 0; from < rows; from += 100000)
        RunBenchBlock(shop.Db,
                      "EXECUTE BLOCK (F INTEGER = ?, U INTEGER = ?, N INTEGER = ?, A INTEGER = ?, S INTEGER = ?) "
                      "AS DECLARE I INTEGER; DECLARE T INTEGER; BEGIN I = F; WHILE (I < U) DO BEGIN "
                      "T = DECODE(MOD(I + I / :A, 8), 5, 50, 6, 70, 7, 10, 1); "
                      "INSERT INTO DocCard (TransID, DocType, DocSrvID, AccID, AccMemID, Suma, Discount, EcrID, "
                      "CardID, Data) VALUES (GEN_ID(tb_Doc_Id, 1), :T, :I, 1 + MOD(:I, :A), 0, "
                      "IIF(:T = 10, -50, 1.25), IIF(:T = 50, 5, NULL), IIF(:T = 10, NULL, 100001), 1 + MOD(:I, :A), "
                      "DATEADD(-CAST((CAST(:N - :I AS BIGINT) * :S) / :N AS INTEGER) SECOND TO CURRENT_TIMESTAMP)); "
                      "I = I + 1; END END",
                      {from, std::min(rows, from + 100000), rows, shop.Accounts, seconds});
    RunBenchBlock(shop.Db,
                  "EXECUTE BLOCK (N INTEGER = ?, A INTEGER = ?, S INTEGER = ?) AS DECLARE I INTEGER = 0; "
                  "BEGIN WHILE (I < N) DO BEGIN "
                  "INSERT INTO EventCard (TransID, DocSrvID, AccID, AccMemID, Suma, EcrID, CardID, DocType, "
                  "ErrCode, Data) VALUES (GEN_ID(tb_Doc_Id, 1), :I, 1 + MOD(:I, :A), 0, 40, 100001, "
                  "1 + MOD(:I, :A), 1, 9, DATEADD(-CAST((CAST(:N - :I AS BIGINT) * :S) / :N AS INTEGER) - 7 "
                  "SECOND TO CURRENT_TIMESTAMP)); I = I + 1; END END",
                  {refusals, shop.Accounts, seconds});
}

void Payment(TShop& shop, std::int64_t account) {
    RunBenchBlock(shop.Db,
                  "EXECUTE BLOCK (A INTEGER = ?) AS BEGIN INSERT INTO DocCard (TransID, DocType, AccID, "
                  "AccMemID, Suma, EcrID, CardID) VALUES (GEN_ID(tb_Doc_Id, 1), 1, :A, 0, 2.5, 100001, :A); END",
                  {static_cast<int>(account)});
}

// The monitor's first page and its alert, median ms of `times` each.
std::pair<double, double> Monitor(TShop& shop, int times) {
    TfmTBMonitor monitor(shop.Db);
    std::vector<double> first, alert;
    for (int i = 0; i < times; ++i) {
        first.push_back(Ms([&] {
            monitor.show();
            monitor.qrEvents.FetchMore(true);
        }));
        Payment(shop, 1 + i);
        alert.push_back(Ms([&] {
            monitor.EventAlert();
            monitor.qrEvents.FetchMore(true);
        }));
        monitor.hide();
    }
    return {Median(first), Median(alert)};
}

// A granted card payment of an account with limits, committed on its
// result: median ms of `times`.
double LimitedPayment(TShop& shop, int times) {
    TCardAuthorizer auth(shop.Db, [](std::uint8_t, std::uint8_t, int, const std::string&) { return true; });
    auth.DatabaseReady();
    std::vector<double> ms;
    for (int i = 0; i < times; ++i) {
        TServerMsg request, result;
        request.Set = result.Set = SET_AUTH;
        request.Cop = COP_RPQ;
        result.Cop = COP_ANSWER;
        request.Ecr = result.Ecr = 1;
        request.Buff = "100001;" + std::to_string(i % 10) + ";C" + std::to_string(1 + (i * 7919) % shop.Accounts) +
                       ";12.50;;1;" + std::to_string(900000 + i) + ";";
        ms.push_back(Ms([&] {
            auth.HandleMessage(request, true);
            auth.HandleMessage(result, true);
        }));
    }
    auth.BeforeDisconnect();
    return Median(ms);
}

void Ratios(benchmark::State& state) {
    for (auto _ : state) {
        const auto [yearFirst, yearAlert] = Monitor(g_year, 20);
        const auto [newFirst, newAlert] = Monitor(g_new, 20);
        const double yearPay = LimitedPayment(g_year, 200), newPay = LimitedPayment(g_new, 200);
        state.counters["monitor_first_year_ms"] = yearFirst;
        state.counters["monitor_first_new_ms"] = newFirst;
        state.counters["monitor_first_ratio"] = yearFirst / newFirst;
        state.counters["monitor_alert_year_ms"] = yearAlert;
        state.counters["monitor_alert_new_ms"] = newAlert;
        state.counters["monitor_alert_ratio"] = yearAlert / newAlert;
        state.counters["payment_year_ms"] = yearPay;
        state.counters["payment_new_ms"] = newPay;
        state.counters["payment_ratio"] = yearPay / newPay;
    }
}

// The process's peak resident size in MB since the last reset, and the reset.
double PeakMb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}
void ResetPeak() {
    malloc_trim(0); // what an earlier report freed goes back, so that it is not counted as held
    std::ofstream("/proc/self/clear_refs") << "5";
}

using TBuild = std::function<reports::TReportDoc(TIBDatabase&, reports::TSpan)>;

void Report(benchmark::State& state, const TBuild& build, int days) {
    const TDateTime now = Now();
    const reports::TSpan span{now - days, now};
    for (auto _ : state) {
        ResetPeak();
        const double base = PeakMb();
        std::size_t bands = 0, pages = 0;
        const double ms = Ms([&] {
            const reports::TReportDoc doc = build(g_year.Db, span);
            bands = doc.Bands.size();
            pages = reports::Paginate(doc).size();
        });
        state.counters["ms"] = ms;
        state.counters["peak_mb"] = PeakMb() - base;
        state.counters["bands"] = static_cast<double>(bands);
        state.counters["pages"] = static_cast<double>(pages);
    }
}

// The preview of the detailed report opened and its first page painted.
void Preview(benchmark::State& state, int days) {
    const TDateTime now = Now();
    const reports::TReportDoc doc = reports::TfmDetailSpr::BuildByType(g_year.Db, 0, "", {now - days, now});
    for (auto _ : state) {
        ResetPeak();
        const double base = PeakMb();
        const double ms = Ms([&] {
            reports::TReportPreview preview(doc);
            preview.show();
            (void)QTest::qWaitForWindowExposed(&preview);
            (void)preview.grab(); // the first page painted
        });
        state.counters["first_page_ms"] = ms;
        state.counters["peak_mb"] = PeakMb() - base;
        state.counters["bands"] = static_cast<double>(doc.Bands.size());
    }
}

const std::vector<std::pair<const char*, TBuild>>& Reports() {
    using namespace reports;
    static const std::vector<std::pair<const char*, TBuild>> all = {
        {"Detailed", [](TIBDatabase& db, TSpan s) { return TfmDetailSpr::BuildByType(db, 0, "", s); }},
        {"Individual", [](TIBDatabase& db, TSpan s) { return TfmDetailSpr::BuildAccount(db, 7, s); }},
        {"Summary", [](TIBDatabase& db, TSpan s) { return TfmKratkaSpr::Build(db, 0, QString(), s, QString()); }},
        {"BalanceThreshold",
         [](TIBDatabase& db, TSpan s) {
             return TfmKratkaSpr::BuildThreshold(db, 0, true, Currency::FromUnits(10), QString(), s);
         }},
        {"AccountTypes", [](TIBDatabase& db, TSpan s) { return TfmAccTypeSpr::Build(db, s); }},
        {"Coupons", [](TIBDatabase& db, TSpan s) { return TfmSTicketSpr::Build(db, s); }},
        {"Registers", [](TIBDatabase& db, TSpan s) { return TfmKasiSpr::Build(db, s); }},
        {"ComputerOperations", [](TIBDatabase& db, TSpan s) { return TfmComputerSpr::Build(db, s); }},
        {"DiscountDetailed", [](TIBDatabase& db, TSpan s) { return TfmDiscDetailSpr::BuildByType(db, 0, "", s); }},
        {"DiscountIndividual", [](TIBDatabase& db, TSpan s) { return TfmDiscDetailSpr::BuildAccount(db, 7, s); }},
        {"BonusDetailed", [](TIBDatabase& db, TSpan s) { return TfmBonusDetailSpr::BuildByType(db, 0, "", s); }},
        {"BonusIndividual", [](TIBDatabase& db, TSpan s) { return TfmBonusDetailSpr::BuildAccount(db, 7, s); }},
        {"DiscountSummary",
         [](TIBDatabase& db, TSpan s) { return TfmDiscKratkaSpr::Build(db, 0, QString(), s, QString()); }},
        {"BonusThreshold",
         [](TIBDatabase& db, TSpan s) {
             return TfmDiscKratkaSpr::BuildThreshold(db, 0, true, Currency::FromUnits(1), QString(), s);
         }},
    };
    return all;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetFormatSettings();
    SetApplicationTitle("backoffice");
    if (!CreateBenchDatabase(g_year.Db, "-year") || !CreateBenchDatabase(g_new.Db, "-new")) return 1;
    const int percent = Percent();
    FillAccounts(g_year, 20003 * percent / 100);
    FillHistory(g_year, 1464525 * percent / 100, 109501 * percent / 100, 365 * 86400);
    FillAccounts(g_new, 20);
    FillHistory(g_new, 200, 20, 86400);
    std::cout << "year: " << percent << " % of a busy shop's year\n";
    benchmark::RegisterBenchmark("Ratios", Ratios)->Iterations(1)->Unit(benchmark::kMillisecond);
    for (const auto& [name, build] : Reports())
        for (const auto& [period, days] : {std::pair{"Month", 30}, std::pair{"Year", 366}})
            benchmark::RegisterBenchmark((std::string(name) + period).c_str(),
                                         [build, days](benchmark::State& s) { Report(s, build, days); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    for (const auto& [period, days] : {std::pair{"Month", 30}, std::pair{"Year", 366}})
        benchmark::RegisterBenchmark((std::string("PreviewDetailed") + period).c_str(),
                                     [days](benchmark::State& s) { Preview(s, days); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DropBenchDatabase(g_year.Db);
    DropBenchDatabase(g_new.Db);
    return 0;
}
