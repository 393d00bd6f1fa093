// The summary report over 10,000 accounts and 1,000,000 card documents, in
// a database of its own (forced writes on), against the plain grouped
// SELECT of the documents it covers (per account and document type, from
// the start on: every row the report must read), fetched plainly; both in
// each iteration, timed apart:
//   SummaryData   the report's figures and bands (master, grouped sums, merge)
//   SummaryPdf    the same through to the PDF file
//   Receipt       the cashier's receipt of one account: the current period
//                 (earliest document to the server's time), the account's
//                 report and its PDF, against the same account's plain
//                 grouped SELECT
// The ratio counter is the step's time over the SELECT's. Run it from a
// Release build: build-bench/bench/reports_bench.
#include "backoffice/reports/AccountReports.h"
#include "bench/BenchDatabase.h"
#include "bench/TimedApart.h"

#include <QDir>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

TIBDatabase g_db;
constexpr int kAccounts = 10000;
constexpr int kDocuments = 1000000;
constexpr std::int64_t kAccount = 4321;

reports::TSpan Span() {
    return {EncodeDate(2024, 2, 1) + EncodeTime(0, 0, 1, 0).Value,
            EncodeDate(2024, 3, 31) + EncodeTime(23, 59, 59, 0).Value};
}

QString PdfFile() {
    return QDir::tempPath() + QStringLiteral("/reports-bench-%1.pdf").arg(getpid());
}

// Documents ten seconds apart over four months, a hundred per account: payments, deposits,
// withdrawals, discounts, bonus spent as a discount and bonus.
void FillDocuments() {
    RunBenchBlock(
        g_db,
        "EXECUTE BLOCK (N INTEGER = ?, A INTEGER = ?) AS DECLARE I INTEGER = 1; DECLARE T INTEGER; "
        "BEGIN WHILE (I <= N) DO BEGIN "
        "T = DECODE(MOD(I, 6), 0, 1, 1, 10, 2, 11, 3, 50, 4, 52, 70); "
        "INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, EcrID, Suma, Discount, Data) "
        "VALUES (:I, :T, 1 + MOD(:I, :A), 0, 1 + MOD(:I, 20), "
        "IIF(:T = 10, -1, 1) * (1 + MOD(:I, 5000) / 100.0), IIF(:T BETWEEN 50 AND 69, 5, NULL), "
        "DATEADD(:I * 10 SECOND TO TIMESTAMP '2024-01-01 00:00:00')); "
        "I = I + 1; END END",
        {kDocuments, kAccounts});
}

template <typename TStep>
void AgainstGroupedSelect(benchmark::State& state, const char* stepName, std::int64_t account,
                          TStep step) {
    TIBTransaction tr(g_db, kTpbConcurrency);
    tr.StartTransaction();
    TIBSQL plain(tr);
    plain.SetSQL(
        std::string(
            "SELECT D.AccID, D.DocType, SUM(D.Suma), SUM(D.DiscSuma), COUNT(*) FROM DocCard D "
            "WHERE D.Data >= :OtKoga ") +
        (account ? "AND D.AccID = :AccID " : "") + "GROUP BY D.AccID, D.DocType");
    plain.ParamByName("OtKoga").SetDateTime(Span().From);
    if (account) plain.ParamByName("AccID").SetInt64(account);
    TimedApart(
        state, "select_ms",
        [&] { return PlainFetch(plain, [](const auto& v) { benchmark::DoNotOptimize(v); }) > 0; },
        stepName, step);
}

void SummaryData(benchmark::State& state) {
    AgainstGroupedSelect(state, "data_ms", 0, [] {
        const reports::TReportDoc doc =
            reports::TfmKratkaSpr::Build(g_db, 0, QString(), Span(), QString());
        return doc.BandsOf(reports::TBandKind::Detail).size() == kAccounts;
    });
}

void SummaryPdf(benchmark::State& state) {
    AgainstGroupedSelect(state, "pdf_ms", 0, [] {
        const reports::TReportDoc doc =
            reports::TfmKratkaSpr::Build(g_db, 0, QString(), Span(), QString());
        return reports::SavePdf(doc, PdfFile());
    });
}

void Receipt(benchmark::State& state) {
    AgainstGroupedSelect(state, "receipt_ms", kAccount, [] {
        const reports::TReportDoc doc =
            reports::TfmDetailSpr::BuildAccount(g_db, kAccount, reports::CurrentPeriod(g_db));
        return !doc.BandsOf(reports::TBandKind::SubDetail).empty() &&
               reports::SavePdf(doc, PdfFile());
    });
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for the PDF
    if (!CreateBenchDatabase(g_db)) return 1;
    FillAccountsWithHolders(g_db, kAccounts);
    FillDocuments();
    {
        TIBTransaction tr(g_db, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL("SELECT COUNT(*), MIN(Data), MAX(Data) FROM DocCard");
        q.ExecQuery();
        std::cout << "documents " << q.Fields(0).AsInt64() << " from "
                  << DateTimeToStr(q.Fields(1).AsDateTime()) << " to "
                  << DateTimeToStr(q.Fields(2).AsDateTime()) << "\n";
    }
    for (auto [name, fn] : {std::pair{"SummaryData", &SummaryData},
                            std::pair{"SummaryPdf", &SummaryPdf}, std::pair{"Receipt", &Receipt}})
        benchmark::RegisterBenchmark(name, fn)
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QFile::remove(PdfFile());
    DropBenchDatabase(g_db);
    return 0;
}
