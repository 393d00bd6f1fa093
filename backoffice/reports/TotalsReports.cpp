#include "backoffice/reports/TotalsReports.h"

#include "backoffice/TBConst.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"

#include <map>
#include <tuple>

namespace reports {

namespace {

void BindSpan(TIBSQL& q, const char* from, const char* to, TSpan span) {
    q.ParamByName(from).SetDateTime(span.From);
    q.ParamByName(to).SetDateTime(span.To);
}

} // namespace

// --- Account types ---------------------------------------------------------------

TReportDoc TfmAccTypeSpr::Build(TIBDatabase& db, TSpan span) {
    const QString title = U("Справка типове сметки");
    TReportDoc doc = NewReport(title, {IntervalText(span)}, title);
    InReportTransaction(db, kTpbConcurrency, [&](TIBTransaction& trn) {
        // Every document line of the span by type, document type and sign.
        TIBSQL docs(trn);
        docs.SetSQL("SELECT A.AccType, D.DocType, D.Znak, SUM(D.Suma*(-1)) AS TypeSuma, "
                    "COUNT(D.Suma) AS BroiDocs "
                    "FROM DocCard D INNER JOIN Accounts A ON D.AccID = A.AccID "
                    "WHERE D.Data BETWEEN :OtKoga AND :DoKoga AND D.DocType < 50 "
                    "GROUP BY A.AccType, D.DocType, D.Znak ORDER BY A.AccType, D.DocType, D.Znak");
        BindSpan(docs, "OtKoga", "DoKoga", span);
        struct TLine {
            int DocType, Znak;
            Currency Suma;
            std::int64_t Count;
        };
        std::map<int, std::vector<TLine>> lines;
        for (docs.ExecQuery(); !docs.Eof(); docs.Next())
            lines[docs.Fields(0).AsInteger()].push_back(
                {docs.Fields(1).AsInteger(), docs.Fields(2).AsInteger(), SumOf(docs.Fields(3)),
                 docs.Fields(4).AsInt64()});

        TIBSQL sums(trn);
        sums.SetSQL(
            "SELECT A.AccType, "
            "SUM(CASE WHEN D.Data >= :OtKoga THEN D.Suma END) AS OtSuma, "
            "SUM(CASE WHEN D.Data > :DoKoga THEN D.Suma END) AS DoSuma, "
            "SUM(CASE WHEN D.Data BETWEEN :OtKoga AND :DoKoga AND D.Suma < 0 THEN D.Suma END), "
            "SUM(CASE WHEN D.Data BETWEEN :OtKoga AND :DoKoga AND D.Suma >= 0 THEN D.Suma END) "
            "FROM DocCard D INNER JOIN Accounts A ON D.AccID = A.AccID "
            "WHERE D.DocType < 50 AND D.Data >= :Lowest GROUP BY A.AccType");
        BindSpan(sums, "OtKoga", "DoKoga", span);
        sums.ParamByName("Lowest").SetDateTime(span.Lowest());
        const TSumsByKey totals = SumsByKey(sums);

        TIBSQL types(trn);
        types.SetSQL(
            "SELECT T.TypeID, T.AccName, SUM(A.Saldo) AS TypeSaldo, COUNT(A.AccType) AS AccCount "
            "FROM AccTypes T LEFT OUTER JOIN Accounts A ON A.AccType = T.TypeID "
            "GROUP BY T.TypeID, T.AccName ORDER BY T.TypeID");
        std::int64_t allAccounts = 0, allOperations = 0;
        Currency allIn, allOut, allStart, allEnd;
        for (types.ExecQuery(); !types.Eof(); types.Next()) {
            const int typeId = types.Fields(0).AsInteger();
            const std::string key = std::to_string(typeId);
            const Currency saldo = SumOf(types.Fields(2));
            const std::int64_t accounts = types.Fields(3).AsInt64();
            TBandBuilder head(TBandKind::Detail, key);
            head.RuleAbove()
                .Text(0, 26, U("Тип на сметка:"), Qt::AlignLeft, TTextStyle::Bold)
                .Text(26, 12, QString::number(typeId), Qt::AlignLeft, TTextStyle::Bold, "TypeID")
                .Text(38, 70, TextOf(types.Fields(1)), Qt::AlignLeft, TTextStyle::Bold, "AccName")
                .Text(120, 70, U("Брой сметки: ") + QString::number(accounts), Qt::AlignLeft,
                      TTextStyle::Normal, "AccCount")
                .NewLine()
                .Heading(10, 70, U("Операции"))
                .Heading(90, 30, U("Брой операции"), Qt::AlignRight)
                .Heading(130, 30, U("Сума"), Qt::AlignRight)
                .NewLine();
            doc.Bands.push_back(head.Take());
            std::int64_t operations = 0;
            for (const TLine& l : lines[typeId]) {
                TBandBuilder line(TBandKind::SubDetail, key + "/" + std::to_string(l.DocType) +
                                                            "/" + std::to_string(l.Znak));
                line.Text(10, 70, OperationName(l.DocType), Qt::AlignLeft, TTextStyle::Normal,
                          "Operation")
                    .Figure(90, 30, QString::number(l.Count), "BroiDocs")
                    .Figure(130, 30, MoneyText(l.Suma), "TypeSuma");
                doc.Bands.push_back(line.Take());
                operations += l.Count;
            }
            const std::vector<Currency>& s = SumsOf(totals, typeId, 4);
            const Currency in = -s[2], out = -s[3], start = saldo + s[0], end = saldo + s[1];
            TBandBuilder foot(TBandKind::GroupFooter, key);
            foot.RuleAbove()
                .Text(10, 30, U("Общо за типа:"), Qt::AlignLeft, TTextStyle::Bold)
                .Figure(90, 30, QString::number(operations), "BroiDocs", TTextStyle::Bold)
                .NewLine()
                .Text(10, 20, U("Внесени:"))
                .Figure(30, 26, MoneyText(in), "SumaVneseni")
                .Text(70, 20, U("Изтеглени:"))
                .Figure(90, 30, MoneyText(out), "SumaIztegleni")
                .NewLine()
                .Text(10, 48, U("Салда на %1").arg(MomentText(span.From)))
                .Figure(58, 26, MoneyText(start), "SaldoStart")
                .Text(90, 48, U("Салда на %1").arg(MomentText(span.To)))
                .Figure(138, 26, MoneyText(end), "SaldoEnd")
                .NewLine(kLineMm + 2);
            doc.Bands.push_back(foot.Take());
            allAccounts += accounts;
            allOperations += operations;
            allIn += in;
            allOut += out;
            allStart += start;
            allEnd += end;
        }
        TBandBuilder sum(TBandKind::Summary);
        sum.RuleAbove()
            .Text(0, 40, U("Общо в системата:"), Qt::AlignLeft, TTextStyle::Bold)
            .NewLine()
            .Text(10, 30, U("Брой сметки:"))
            .Figure(40, 20, QString::number(allAccounts), "AccCount")
            .Text(70, 30, U("Брой операции:"))
            .Figure(100, 20, QString::number(allOperations), "BroiDocs")
            .NewLine()
            .Text(10, 20, U("Внесени:"))
            .Figure(30, 26, MoneyText(allIn), "SumaVneseni")
            .Text(70, 20, U("Изтеглени:"))
            .Figure(90, 30, MoneyText(allOut), "SumaIztegleni")
            .NewLine()
            .Text(10, 48, U("Салда на %1").arg(MomentText(span.From)))
            .Figure(58, 26, MoneyText(allStart), "SaldoStart")
            .Text(90, 48, U("Салда на %1").arg(MomentText(span.To)))
            .Figure(138, 26, MoneyText(allEnd), "SaldoEnd");
        doc.Bands.push_back(sum.Take());
        return 0;
    });
    return doc;
}

// --- Coupons ---------------------------------------------------------------------

TReportDoc TfmSTicketSpr::Build(TIBDatabase& db, TSpan span) {
    const QString title = U("Справка за купони");
    TReportDoc doc = NewReport(title, {IntervalText(span)}, title + ' ' + IntervalText(span));
    TBandBuilder header(TBandKind::ColumnHeader);
    doc.PageHeader = header.Heading(0, 70, U("Тип на сметка"))
                         .Heading(70, 28, U("Брой сметки"), Qt::AlignRight)
                         .Heading(98, 28, U("Ед. стойност"), Qt::AlignRight)
                         .Heading(126, 28, U("Брой купони"), Qt::AlignRight)
                         .Heading(154, 36, U("Обща Стойност"), Qt::AlignRight)
                         .NewLine()
                         .RuleBelow()
                         .Take();
    InReportTransaction(db, kTpbConcurrency, [&](TIBTransaction& trn) {
        TIBSQL payments(trn);
        payments.SetSQL(
            "SELECT A.AccType, COUNT(D.Suma) AS BroiDocs "
            "FROM DocCard D INNER JOIN Accounts A ON (D.AccId = A.AccId) "
            "WHERE D.Data BETWEEN :ParOtKoga AND :ParDoKoga AND D.DocType = 1 GROUP BY A.AccType");
        BindSpan(payments, "ParOtKoga", "ParDoKoga", span);
        const TSumsByKey counts = SumsByKey(payments);

        TIBSQL types(trn);
        types.SetSQL("SELECT T.TypeID, T.AccName, T.STicket, COUNT(A.AccType) AS AccCount "
                     "FROM AccTypes T LEFT OUTER JOIN Accounts A ON A.AccType = T.TypeID "
                     "GROUP BY T.TypeID, T.AccName, T.STicket ORDER BY T.TypeID");
        std::int64_t allAccounts = 0, allCoupons = 0;
        Currency allValue;
        for (types.ExecQuery(); !types.Eof(); types.Next()) {
            const int typeId = types.Fields(0).AsInteger();
            const Currency ticket = SumOf(types.Fields(2));
            const std::int64_t accounts = types.Fields(3).AsInt64();
            const std::int64_t coupons = CountOf(SumsOf(counts, typeId, 1)[0]);
            const Currency value = ticket * coupons;
            TBandBuilder line(TBandKind::Detail, std::to_string(typeId));
            line.Text(0, 12, QString::number(typeId), Qt::AlignLeft, TTextStyle::Normal, "TypeID")
                .Text(12, 58, TextOf(types.Fields(1)), Qt::AlignLeft, TTextStyle::Normal, "AccName")
                .Figure(70, 28, QString::number(accounts), "AccCount")
                .Figure(98, 28, types.Fields(2).IsNull() ? QString() : MoneyText(ticket), "STicket")
                .Figure(126, 28, QString::number(coupons), "BroiDocs")
                .Figure(154, 36, MoneyText(value), "Value");
            doc.Bands.push_back(line.Take());
            allAccounts += accounts;
            allCoupons += coupons;
            allValue += value;
        }
        TBandBuilder sum(TBandKind::Summary);
        doc.Bands.push_back(
            sum.RuleAbove()
                .Text(0, 70, U("Общо в системата:"), Qt::AlignLeft, TTextStyle::Bold)
                .Figure(70, 28, QString::number(allAccounts), "AccCount", TTextStyle::Bold)
                .Figure(126, 28, QString::number(allCoupons), "BroiDocs", TTextStyle::Bold)
                .Figure(154, 36, MoneyText(allValue), "Value", TTextStyle::Bold)
                .Take());
        return 0;
    });
    return doc;
}

// --- Cash registers --------------------------------------------------------------

TReportDoc TfmKasiSpr::Build(TIBDatabase& db, TSpan span) {
    TReportDoc doc =
        NewReport(U("Справка по каси"), {IntervalTextShort(span)}, ToQString(ApplicationTitle()));
    TBandBuilder header(TBandKind::ColumnHeader);
    doc.PageHeader = header.Heading(0, 16, U("Лог. No"))
                         .Heading(16, 20, U("Каса No"))
                         .Heading(36, 74, U("Описание"))
                         .Heading(110, 40, U("Плащания с карта"), Qt::AlignRight)
                         .Heading(150, 40, U("Отстъпки"), Qt::AlignRight)
                         .NewLine()
                         .RuleBelow()
                         .Take();
    InReportTransaction(db, kTpbConcurrency, [&](TIBTransaction& trn) {
        // Each register's payments and discounts in the same grouped pass,
        // a register missing from Kasi and a document without one included.
        TIBSQL q(trn);
        q.SetSQL(
            "SELECT k.LogNo, d.ECRId, k.Komentar, "
            "SUM(CASE WHEN d.DocType = :ParDocTypeProd THEN d.Suma END) AS SumaProd, "
            "SUM(CASE WHEN d.DocType BETWEEN :ParMinDocTypeDiscount AND :ParMaxDocTypeDiscount "
            "THEN d.DiscSuma END) AS SumaOts "
            "FROM DocCard d LEFT OUTER JOIN Kasi k ON d.EcrId = k.Id "
            "WHERE ((d.DocType = :ParDocTypeProd) OR "
            "(d.DocType BETWEEN :ParMinDocTypeDiscount AND :ParMaxDocTypeDiscount)) "
            "AND d.Data BETWEEN :ParOtMoment AND :ParDoMoment "
            "GROUP BY d.ECRId, k.LogNo, k.Komentar ORDER BY k.LogNo, d.ECRId");
        q.ParamByName("ParDocTypeProd").SetInteger(1);
        q.ParamByName("ParMinDocTypeDiscount").SetInteger(50);
        q.ParamByName("ParMaxDocTypeDiscount").SetInteger(69);
        BindSpan(q, "ParOtMoment", "ParDoMoment", span);
        Currency allSales, allDiscounts;
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            const Currency sales = SumOf(q.Fields(3)), discounts = SumOf(q.Fields(4));
            TBandBuilder line(TBandKind::Detail,
                              q.Fields(1).IsNull() ? "-" : std::to_string(q.Fields(1).AsInt64()));
            line.Text(0, 16, NumberText(q.Fields(0)), Qt::AlignLeft, TTextStyle::Normal, "LogNo")
                .Text(16, 20, NumberText(q.Fields(1)), Qt::AlignLeft, TTextStyle::Normal, "ECRId")
                .Text(36, 74, TextOf(q.Fields(2)), Qt::AlignLeft, TTextStyle::Normal, "Komentar")
                .Figure(110, 40, MoneyText(sales), "SumaProd")
                .Figure(150, 40, MoneyText(discounts), "SumaOts");
            doc.Bands.push_back(line.Take());
            allSales += sales;
            allDiscounts += discounts;
        }
        TBandBuilder sum(TBandKind::Summary);
        doc.Bands.push_back(
            sum.RuleAbove()
                .Text(60, 50, U("Общо продажби:"), Qt::AlignRight, TTextStyle::Bold)
                .Figure(110, 40, MoneyText(allSales), "SumaProd", TTextStyle::Bold)
                .NewLine()
                .Text(60, 50, U("Общо отстъпки:"), Qt::AlignRight, TTextStyle::Bold)
                .Figure(150, 40, MoneyText(allDiscounts), "SumaOts", TTextStyle::Bold)
                .Take());
        return 0;
    });
    return doc;
}

// --- Operations entered by hand --------------------------------------------------

TReportDoc TfmComputerSpr::Build(TIBDatabase& db, TSpan span) {
    TReportDoc doc =
        NewReport(U("Справка компютърни операции"), {IntervalTextShort(span)}, QString());
    TBandBuilder header(TBandKind::ColumnHeader);
    doc.PageHeader = header.Heading(0, 40, U("Дата"))
                         .Heading(40, 90, U("Вид на операцията"))
                         .Heading(130, 40, U("Сума"), Qt::AlignRight)
                         .NewLine()
                         .RuleBelow()
                         .Take();
    InReportTransaction(db, kTpbReadCommitted, [&](TIBTransaction& trn) {
        TIBSQL q(trn);
        q.SetSQL(
            "SELECT D.Data, D.DocType, (-1) * SUM(d.suma) AS obshto FROM DocCard D "
            "WHERE ((D.DocType > 9) AND (D.DocType < 50)) AND D.DATA BETWEEN :OtKoga AND :DoKoga "
            "GROUP BY D.Data, D.DocType ORDER BY Data, DocType");
        BindSpan(q, "OtKoga", "DoKoga", span);
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            const int docType = q.Fields(1).AsInteger();
            // A type without a name prints its number.
            QString name;
            try {
                name = ToQString(DocTypeName(docType));
            } catch (const std::exception&) {
                name = QString::number(docType);
            }
            const QString moment = MomentText(q.Fields(0).AsDateTime());
            TBandBuilder line(TBandKind::Detail,
                              moment.toStdString() + "/" + std::to_string(docType));
            line.Text(0, 40, moment, Qt::AlignLeft, TTextStyle::Normal, "Data")
                .Text(40, 90, name, Qt::AlignLeft, TTextStyle::Normal, "DocType")
                .Figure(130, 40, MoneyText(SumOf(q.Fields(2))), "obshto");
            doc.Bands.push_back(line.Take());
        }
        return 0;
    });
    return doc;
}

} // namespace reports
