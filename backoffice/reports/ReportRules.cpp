#include "backoffice/reports/ReportRules.h"

#include "backoffice/TBConst.h"
#include "common/QtText.h"
#include "platform/Errors.h"

#include <cmath>

namespace reports {

QString MoneyText(Currency value) {
    return QString::fromStdString(value.ToString(2));
}

QString PercentText(Currency part, Currency whole) {
    if (whole.IsZero()) return {};
    return QString::number(static_cast<double>(part.Raw()) / static_cast<double>(whole.Raw()) * 100,
                           'f', 2);
}

QString MomentText(TDateTime moment) {
    return ToQString(DateTimeToStr(moment));
}

QString NumberText(const TIBValue& value) {
    return value.IsNull() ? QString() : QString::number(value.AsInt64());
}

QString TextOf(const TIBValue& value) {
    if (value.IsNull()) return {};
    if (value.Type() == TIBFieldType::Date) return ToQString(DateToStr(value.AsDateTime()));
    return ToQString(value.AsString());
}

QString OperationName(int docType) {
    try {
        return ToQString(DocTypeName(docType));
    } catch (const EConvertError& e) {
        return ToQString(e.what());
    }
}

QString IntervalText(TSpan span) {
    return U("за период от %1 до %2").arg(MomentText(span.From), MomentText(span.To));
}

QString IntervalTextShort(TSpan span) {
    return U("за периода: %1 - %2").arg(MomentText(span.From), MomentText(span.To));
}

TReportDoc NewReport(const QString& title, const std::vector<QString>& lines,
                     const QString& footer) {
    TReportDoc doc;
    doc.Title = title;
    doc.FooterText = footer;
    doc.Printed = Now();
    TBandBuilder b(TBandKind::Title);
    b.Text(0, kContentWidthMm, title, Qt::AlignHCenter, TTextStyle::Title, "Title").NewLine();
    for (const QString& line : lines)
        if (!line.isEmpty())
            b.Text(0, kContentWidthMm, line, Qt::AlignHCenter, TTextStyle::Bold).NewLine();
    b.NewLine(2);
    doc.Bands.push_back(b.Take());
    return doc;
}

std::string AccountFilter(const TAccountChoice& c) {
    std::vector<std::string> conditions;
    if (c.AccType != 0) conditions.push_back("A.AccType = :ParAccType");
    if (c.AccNo != 0) conditions.push_back("A.AccID = :ParAccID");
    if (c.ByThreshold)
        // The amount keeps its four decimals: compared against a column of two
        // the parameter would take that column's scale.
        conditions.push_back(std::string(c.ThresholdColumn) + (c.Over ? " > " : " < ") +
                             "CAST(:ParTreshold AS NUMERIC(18,4))");
    std::string where;
    for (const std::string& cond : conditions)
        where += (where.empty() ? "WHERE " : " AND ") + cond;
    return where;
}

namespace {

bool OneAccount(const TAccountChoice& c) {
    return c.AccNo != 0 && c.AccType == 0 && !c.ByThreshold;
}

} // namespace

std::string DocumentsWhere(const TAccountChoice& choice, const std::string& conditions) {
    if (!OneAccount(choice)) return WhereAnd(AccountFilter(choice), conditions);
    // One account: its documents by its own column, through the index on
    // (AccID, Data). "+ 0" keeps the ranges on Data and DocType off their
    // indexes, which the server would otherwise scan over the whole table.
    std::string own = conditions;
    for (const std::string column : {"D.Data", "D.DocType"})
        for (std::size_t at = own.find(column); at != std::string::npos;
             at = own.find(column, at + 1))
            if (own.compare(at + column.size(), 4, " + 0") != 0)
                own.insert(at + column.size(), " + 0");
    return "WHERE D.AccID = :ParAccID AND " + own;
}

std::string AccountsJoin(const TAccountChoice& choice) {
    return OneAccount(choice) || AccountFilter(choice).empty()
               ? std::string()
               : "INNER JOIN Accounts A ON A.AccID = D.AccID ";
}

TAccountChoice OfType(int accType) {
    TAccountChoice c;
    c.AccType = accType;
    return c;
}

TAccountChoice OfAccount(std::int64_t accNo) {
    TAccountChoice c;
    c.AccNo = accNo;
    return c;
}

TAccountChoice OverOrUnder(int accType, bool over, Currency amount, const char* column) {
    TAccountChoice c = OfType(accType);
    c.ByThreshold = true;
    c.Over = over;
    c.Threshold = amount;
    c.ThresholdColumn = column;
    return c;
}

void BindAccountFilter(TIBSQL& q, const TAccountChoice& c) {
    if (c.AccType != 0) q.ParamByName("ParAccType").SetInteger(c.AccType);
    if (c.AccNo != 0) q.ParamByName("ParAccID").SetInt64(c.AccNo);
    // The amount as typed, all its decimals.
    if (c.ByThreshold) q.ParamByName("ParTreshold").SetCurrency(c.Threshold);
}

} // namespace reports

namespace reports {

TSpan CurrentPeriod(TIBDatabase& db) {
    TSpan span{Now(), Now()};
    TIBTransaction trn(db, kTpbReadCommitted);
    trn.StartTransaction();
    TIBSQL q(trn);
    q.SetSQL("SELECT min(Data) as Nachalo, CURRENT_TIMESTAMP AS Krai FROM DocCard");
    q.ExecQuery();
    auto moment = [](const TIBValue& v) {
        // A value counts as 0 when its distance from 0 is below 0.00001.
        return v.IsNull() || std::abs(v.AsDateTime().Value) < 0.00001 ? Now() : v.AsDateTime();
    };
    span.From = moment(q.FieldByName("Nachalo"));
    span.To = moment(q.FieldByName("Krai"));
    q.Close();
    trn.Commit();
    return span;
}

std::string WhereAnd(const std::string& filter, const std::string& condition) {
    return filter.empty() ? "WHERE " + condition : filter + " AND " + condition;
}

std::vector<TAccountRow> ReadAccounts(TIBTransaction& trn, const TAccountChoice& choice) {
    TIBSQL q(trn);
    q.SetSQL(
        "SELECT A.AccID, A.AccType, A.Saldo, A.BonusToGive, A.Block, A.ExpDate, M.Name, T.AccName "
        "FROM Accounts A INNER JOIN AccTypes T ON A.AccType = T.TypeID "
        "LEFT OUTER JOIN Members M ON (A.AccID = M.AccID) AND (M.AccMemID = 0) " +
        AccountFilter(choice) + " ORDER BY A.AccID");
    BindAccountFilter(q, choice);
    std::vector<TAccountRow> rows;
    for (q.ExecQuery(); !q.Eof(); q.Next())
        rows.push_back({q.Fields(0).AsInt64(), q.Fields(1).AsInteger(), SumOf(q.Fields(2)),
                        SumOf(q.Fields(3)), NumberText(q.Fields(4)), TextOf(q.Fields(5)),
                        TextOf(q.Fields(6)), TextOf(q.Fields(7))});
    return rows;
}

TSumsByKey SumsByKey(TIBSQL& q) {
    TSumsByKey sums;
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
        std::vector<Currency>& row = sums[q.Fields(0).AsInt64()];
        for (std::size_t i = 1; i < q.FieldCount(); ++i)
            row.push_back(SumOf(q.Fields(i)));
    }
    return sums;
}

const std::vector<Currency>& SumsOf(const TSumsByKey& sums, std::int64_t key, std::size_t count) {
    static thread_local std::vector<Currency> zeros;
    if (auto it = sums.find(key); it != sums.end()) return it->second;
    zeros.assign(count, Currency());
    return zeros;
}

} // namespace reports
