// What every report shares: the span of moments, money and moment texts,
// operation names, the interval lines, the report's one transaction and the
// statements' helpers. Headless: the reports' figures and pages are built
// here and in the report units, shown by the widgets library.
#pragma once

#include "backoffice/reports/Report.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/IBClient.h"

#include <QString>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace reports {

// The moments a report covers, both inclusive.
struct TSpan {
    TDateTime From, To;
    TDateTime Lowest() const { return From < To ? From : To; }
};

inline QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Amounts with two decimals: "-12.50".
QString MoneyText(Currency value);
// A percentage with two decimals, empty when the base is 0.
QString PercentText(Currency part, Currency whole);
// A moment in the program's formats: "05.03.24 14:30:00" (the date alone at midnight).
QString MomentText(TDateTime moment);
// A number column: empty for NULL.
QString NumberText(const TIBValue& value);
QString TextOf(const TIBValue& value);
// The name of a document type, or the text of the error for a type without one.
QString OperationName(int docType);

// "за период от %s до %s" and the ECR and computer reports' "за периода: %s - %s".
QString IntervalText(TSpan span);
QString IntervalTextShort(TSpan span);

// A sum read from a statement: 0 for NULL.
inline Currency SumOf(const TIBValue& value) {
    return value.IsNull() ? Currency() : value.AsCurrency();
}

// Runs the report's reads in one transaction with those parameters
// (concurrency for the reports, read committed for the computer
// operations) and commits it, also when an error ends the report.
template <typename TBuild>
auto InReportTransaction(TIBDatabase& db, std::vector<std::string> tpb, TBuild build) {
    TIBTransaction trn(db, std::move(tpb));
    trn.StartTransaction();
    struct TCommitAlways {
        TIBTransaction& t;
        ~TCommitAlways() {
            try {
                if (t.InTransaction()) t.Commit();
            } catch (...) {
                // The reads are done; a failed commit leaves nothing to keep.
            }
        }
    } commit{trn};
    return build(trn);
}

// A column of a one-line-per-row report: where it prints, its heading and
// the figure it shows.
struct TColumn {
    double X, W;
    const char* Heading;
    const char* Field;
};

// A new report with its title band (the title, then each further line) and
// the footer shown on every page.
TReportDoc NewReport(const QString& title, const std::vector<QString>& lines,
                     const QString& footer);

// Accounts with their holder: the master statement that the account and the
// discount reports share, with the condition lines that choose the rows.
struct TAccountChoice {
    int AccType = 0;          // 0: all types
    std::int64_t AccNo = 0;   // one account when not 0
    bool ByThreshold = false; // the threshold reports
    bool Over = true;         // over ('>') or under ('<') the amount
    Currency Threshold;
    const char* ThresholdColumn = "A.Saldo"; // or "A.BonusToGive"
};
// The WHERE part of the account statements (beginning with "WHERE" or
// empty), with the parameters :ParAccType, :ParAccID, :ParTreshold.
std::string AccountFilter(const TAccountChoice& choice);
void BindAccountFilter(TIBSQL& q, const TAccountChoice& choice);
// The WHERE part of a statement over DocCard D: the choice's filter and
// the conditions, and the join the filter needs (empty when it needs
// none); the same parameters as AccountFilter.
std::string DocumentsWhere(const TAccountChoice& choice, const std::string& conditions);
std::string AccountsJoin(const TAccountChoice& choice);
TAccountChoice OfType(int accType);
TAccountChoice OfAccount(std::int64_t accNo);
// The accounts of a type whose column is over or under the amount.
TAccountChoice OverOrUnder(int accType, bool over, Currency amount, const char* column);

} // namespace reports

namespace reports {

// The span from the earliest document to the server's time (each the
// computer's clock when missing): the period dialog's silent preset, which
// the receipts and the threshold reports use.
TSpan CurrentPeriod(TIBDatabase& db);

// "WHERE ..." of the filter with one more condition.
std::string WhereAnd(const std::string& filter, const std::string& condition);

// One master row of the account reports.
struct TAccountRow {
    std::int64_t AccID = 0;
    int AccType = 0;
    Currency Saldo, BonusToGive;
    QString Block, ExpDate, Name, AccName;
};
// The accounts the choice names, with their holder and type, by number.
std::vector<TAccountRow> ReadAccounts(TIBTransaction& trn, const TAccountChoice& choice);

// Rows of a grouped statement by its first column (a whole number): the
// other columns as amounts (counts too), NULL as 0.
using TSumsByKey = std::unordered_map<std::int64_t, std::vector<Currency>>;
TSumsByKey SumsByKey(TIBSQL& q);
// The sums of a key, zeros when the key has none.
const std::vector<Currency>& SumsOf(const TSumsByKey& sums, std::int64_t key, std::size_t count);

// The counts read back from amounts.
inline std::int64_t CountOf(Currency c) {
    return c.Raw() / Currency::kScale;
}

} // namespace reports
