#include "backoffice/reports/AccountReports.h"

#include "common/QtText.h"

namespace reports {

namespace {

// Money documents of the span, their account's in/out totals and the sums
// after the start and after the end, for every account of the filter at once.
const char* const kMoneySums =
    "SELECT D.AccID, "
    "SUM(CASE WHEN D.Data >= :OtKoga THEN D.Suma END) AS OtSuma, "
    "SUM(CASE WHEN D.Data > :DoKoga THEN D.Suma END) AS DoSuma, "
    "SUM(CASE WHEN D.Data BETWEEN :OtKoga AND :DoKoga AND D.Suma < 0 THEN D.Suma END) AS SVneseni, "
    "SUM(CASE WHEN D.Data BETWEEN :OtKoga AND :DoKoga AND D.Suma > 0 THEN D.Suma END) AS "
    "SIztegleni "
    "FROM DocCard D ";

} // namespace

TReportBand AccountHeader(const TAccountRow& a, TSpan span, const std::vector<THeading>& headings) {
    const std::string key = std::to_string(a.AccID);
    TBandBuilder b(TBandKind::Detail, key);
    b.RuleAbove();
    b.Text(0, 15, U("Титуляр:"), Qt::AlignLeft, TTextStyle::Bold)
        .Text(15, 57, a.Name, Qt::AlignLeft, TTextStyle::Bold, "Name")
        .Text(72, 18, U("Сметка No:"))
        .Text(90, 20, QString::number(a.AccID), Qt::AlignLeft, TTextStyle::Bold, "AccId")
        .Text(110, 19, U("Валидна до:"))
        .Text(129, 19, a.ExpDate, Qt::AlignLeft, TTextStyle::Normal, "ExpDate")
        .Text(148, 10, U("Блок.:"))
        .Text(158, 10, a.Block, Qt::AlignLeft, TTextStyle::Normal, "Block")
        .NewLine()
        .Text(0, 8, U("Тип:"))
        .Text(8, 60, a.AccName, Qt::AlignLeft, TTextStyle::Normal, "AccName")
        .Text(72, 36, U("Движение по сметката:"))
        .Text(108, 82, IntervalText(span), Qt::AlignLeft, TTextStyle::Normal, "Interval")
        .NewLine();
    for (const THeading& h : headings)
        b.Heading(h.X, h.W, U(h.Text), h.Align);
    b.NewLine().RuleBelow();
    return b.Take();
}

void AddAccountBands(TReportDoc& doc, const std::vector<TAccountRow>& accounts, TSpan span,
                     const std::vector<THeading>& headings, TIBSQL& docs,
                     const std::function<void(TBandBuilder& line)>& line,
                     const std::function<TReportBand(const TAccountRow&, const std::string& key,
                                                     int count)>& footer) {
    docs.ExecQuery();
    const int total = static_cast<int>(accounts.size());
    int done = 0;
    for (const TAccountRow& a : accounts) {
        ReportProgress(done++, total);
        doc.Bands.push_back(AccountHeader(a, span, headings));
        while (!docs.Eof() && docs.Fields(0).AsInt64() < a.AccID)
            docs.Next();
        int count = 0;
        for (; !docs.Eof() && docs.Fields(0).AsInt64() == a.AccID; docs.Next(), ++count) {
            TBandBuilder band(TBandKind::SubDetail, std::to_string(docs.Fields(1).AsInt64()));
            line(band);
            doc.Bands.push_back(band.Take());
        }
        doc.Bands.push_back(footer(a, std::to_string(a.AccID), count));
    }
    ReportProgress(total, total);
    docs.Close();
}

// --- Detailed report ------------------------------------------------------------

TReportDoc TfmDetailSpr::BuildByType(TIBDatabase& db, int accType, const QString& typeName,
                                     TSpan span) {
    return Build(db, U("Подробна справка по сметки"), typeName, OfType(accType), span);
}

TReportDoc TfmDetailSpr::BuildAccount(TIBDatabase& db, std::int64_t accNo, TSpan span) {
    return Build(db, U("Подробна справка за сметка"), QString(), OfAccount(accNo), span);
}

TReportDoc TfmDetailSpr::Build(TIBDatabase& db, const QString& title, const QString& typeLabel,
                               const TAccountChoice& choice, TSpan span) {
    static const std::vector<THeading> headings = {{0, 16, "Doc ID"},
                                                   {16, 30, "Време"},
                                                   {46, 39, "Операция"},
                                                   {85, 13, "POS No"},
                                                   {98, 20, "Сума", Qt::AlignRight},
                                                   {120, 30, "Описание"},
                                                   {150, 12, "Карта"},
                                                   {162, 28, "Абонат"}};
    TReportDoc doc = NewReport(title, {typeLabel}, QString());
    InReportTransaction(db, kTpbConcurrency, [&](TIBTransaction& trn) {
        const std::vector<TAccountRow> accounts = ReadAccounts(trn, choice);
        const std::string join = AccountsJoin(choice);

        TIBSQL sums(trn);
        sums.SetSQL(kMoneySums + join +
                    DocumentsWhere(choice, "D.DocType < 50 AND D.Data >= :Lowest") +
                    " GROUP BY D.AccID");
        BindAccountFilter(sums, choice);
        sums.ParamByName("OtKoga").SetDateTime(span.From);
        sums.ParamByName("DoKoga").SetDateTime(span.To);
        sums.ParamByName("Lowest").SetDateTime(span.Lowest());
        const TSumsByKey totals = SumsByKey(sums);

        TIBSQL docs(trn);
        docs.SetSQL(
            "SELECT D.AccID, D.TransID, D.DocType, D.EcrID, D.CardID, D.Suma, D.Data, K.Komentar, "
            "M.Name "
            "FROM DocCard D " +
            join +
            "LEFT OUTER JOIN Kasi K ON D.EcrID = K.ID "
            "LEFT OUTER JOIN Members M ON (D.AccID = M.AccID) AND (D.AccMemID = M.AccMemID) " +
            DocumentsWhere(choice, "D.Data BETWEEN :OtKoga AND :DoKoga AND D.DocType < 50") +
            " ORDER BY D.AccID, D.Data, D.TransID");
        BindAccountFilter(docs, choice);
        docs.ParamByName("OtKoga").SetDateTime(span.From);
        docs.ParamByName("DoKoga").SetDateTime(span.To);
        docs.ExecQuery();

        // Accounts and documents both come by account number: one pass over each.
        AddAccountBands(
            doc, accounts, span, headings, docs,
            [&](TBandBuilder& line) {
                line.Text(0, 16, NumberText(docs.Fields(1)), Qt::AlignLeft, TTextStyle::Normal,
                          "TransId")
                    .Text(16, 30, MomentText(docs.Fields(6).AsDateTime()), Qt::AlignLeft,
                          TTextStyle::Normal, "Data")
                    .Text(46, 39, OperationName(docs.Fields(2).AsInteger()), Qt::AlignLeft,
                          TTextStyle::Normal, "Operation")
                    .Text(85, 13, NumberText(docs.Fields(3)), Qt::AlignLeft, TTextStyle::Normal,
                          "ECRId")
                    .Figure(98, 20, MoneyText(-SumOf(docs.Fields(5))), "Suma")
                    .Text(120, 30, TextOf(docs.Fields(7)), Qt::AlignLeft, TTextStyle::Normal,
                          "Komentar")
                    .Text(150, 12, NumberText(docs.Fields(4)), Qt::AlignLeft, TTextStyle::Normal,
                          "CardID")
                    .Text(162, 28, TextOf(docs.Fields(8)), Qt::AlignLeft, TTextStyle::Normal,
                          "Abonat");
            },
            [&](const TAccountRow& a, const std::string& key, int count) {
                const std::vector<Currency>& s = SumsOf(totals, a.AccID, 4);
                TBandBuilder foot(TBandKind::GroupFooter, key);
                foot.RuleAbove()
                    .Text(0, 26, U("Брой операции:"))
                    .Figure(26, 12, QString::number(count), "Count")
                    .Text(46, 28, U("Общо внесени:"))
                    .Figure(74, 24, MoneyText(-s[2]), "SVneseni")
                    .Text(110, 30, U("Общо изтеглени:"))
                    .Figure(140, 24, MoneyText(-s[3]), "SIztegleni")
                    .NewLine()
                    .Text(0, 46, U("Салдо на %1").arg(MomentText(span.From)))
                    .Figure(46, 28, MoneyText(a.Saldo + s[0]), "SaldoStart")
                    .Text(80, 46, U("Салдо на %1").arg(MomentText(span.To)))
                    .Figure(126, 28, MoneyText(a.Saldo + s[1]), "SaldoEnd")
                    .Text(160, 30, MomentText(doc.Printed), Qt::AlignRight, TTextStyle::Small)
                    .NewLine(kLineMm + 2);
                return foot.Take();
            });
        return 0;
    });
    return doc;
}

// --- Summary -------------------------------------------------------------------

TReportDoc TfmKratkaSpr::Build(TIBDatabase& db, int accType, const QString& title, TSpan span,
                               const QString& typeName) {
    return Build(db, title.isEmpty() ? U("Обобщена справка сметки") : title, typeName,
                 IntervalText(span), OfType(accType), span);
}

TReportDoc TfmKratkaSpr::BuildThreshold(TIBDatabase& db, int accType, bool over, Currency amount,
                                        const QString& typeName, TSpan span) {
    const QString title =
        (over ? U("Сметки със салдо по-голямо от %1") : U("Сметки със салдо по-малко от %1"))
            .arg(MoneyText(amount.Rounded(2)));
    return Build(db, title, typeName, QString(), OverOrUnder(accType, over, amount, "A.Saldo"), span);
}

TReportDoc TfmKratkaSpr::Build(TIBDatabase& db, const QString& title, const QString& typeLabel,
                               const QString& interval, const TAccountChoice& choice, TSpan span) {
    static const TColumn columns[] = {{0, 12, "Номер", "AccId"},
                                      {12, 30, "Титуляр", "Name"},
                                      {42, 22, "Тип", "AccName"},
                                      {64, 10, "Блок.", "Block"},
                                      {74, 18, "Салдо начало", "SaldoStart"},
                                      {92, 16, "Внесени", "SAccVneseni"},
                                      {108, 18, "Изтеглени", "SAccIztegleni"},
                                      {126, 16, "Оборот отстъпки", "OborotOtstypki"},
                                      {142, 16, "Сойност отстъпки", "SumaOtstypki"},
                                      {158, 10, "Бр. Оп.", "BrOp"},
                                      {168, 22, "Салдо край", "SaldoEnd"}};
    TReportDoc doc = NewReport(title, {interval, typeLabel}, QString());
    TBandBuilder header(TBandKind::ColumnHeader);
    for (std::size_t i = 0; i < std::size(columns); ++i)
        header.Heading(columns[i].X, columns[i].W, U(columns[i].Heading),
                       i < 4 ? Qt::AlignLeft : Qt::AlignRight, 2);
    doc.PageHeader = header.NewLine().RuleBelow().Take();

    InReportTransaction(db, kTpbConcurrency, [&](TIBTransaction& trn) {
        const std::vector<TAccountRow> accounts = ReadAccounts(trn, choice);
        // Per account: OtSuma, DoSuma, SAccVneseni, BrVneseni, SAccIztegleni,
        // BrIztegleni, OborotOtstypki, SumaOtstypki, BrOtstypki. Each document
        // is read once: the span's by type and sign, those after it for the
        // closing balance; the opening balance takes both (a start after the
        // end reads its own).
        TSumsByKey sums;
        auto of = [&sums](std::int64_t accId) -> std::vector<Currency>& {
            std::vector<Currency>& s = sums[accId];
            s.resize(9);
            return s;
        };
        {
            TIBSQL q(trn);
            q.SetSQL(
                "SELECT D.AccID, D.DocType, SIGN(D.Suma), SUM(D.Suma), SUM(D.DiscSuma), COUNT(*) "
                "FROM DocCard D " +
                AccountsJoin(choice) +
                DocumentsWhere(choice, "D.Data BETWEEN :ParOtKoga AND :ParDoKoga AND "
                                       "D.DocType <= :ParMaxDocTypeDiscount") +
                " GROUP BY D.AccID, D.DocType, SIGN(D.Suma)");
            BindAccountFilter(q, choice);
            q.ParamByName("ParOtKoga").SetDateTime(span.From);
            q.ParamByName("ParDoKoga").SetDateTime(span.To);
            q.ParamByName("ParMaxDocTypeDiscount").SetInteger(69);
            for (q.ExecQuery(); !q.Eof(); q.Next()) {
                std::vector<Currency>& s = of(q.Fields(0).AsInt64());
                const Currency suma = SumOf(q.Fields(3));
                const Currency count = Currency::FromUnits(q.Fields(5).AsInt64());
                if (q.Fields(1).AsInteger() >= 50) {
                    s[6] += suma;
                    s[7] += SumOf(q.Fields(4));
                    s[8] += count;
                } else if (q.Fields(2).AsInteger() < 0) {
                    s[2] += suma;
                    s[3] += count;
                } else {
                    s[4] += suma;
                    s[5] += count;
                }
            }
        }
        auto moneySums = [&](const char* condition, TDateTime moment, auto add) {
            TIBSQL q(trn);
            q.SetSQL("SELECT D.AccID, SUM(D.Suma) FROM DocCard D " + AccountsJoin(choice) +
                     DocumentsWhere(choice, std::string(condition) + " AND D.DocType < 50") +
                     " GROUP BY D.AccID");
            BindAccountFilter(q, choice);
            q.ParamByName("Moment").SetDateTime(moment);
            for (q.ExecQuery(); !q.Eof(); q.Next())
                add(of(q.Fields(0).AsInt64()), SumOf(q.Fields(1)));
        };
        moneySums("D.Data > :Moment", span.To, [](std::vector<Currency>& s, Currency after) {
            s[1] += after;
            s[0] += after;
        });
        if (span.To < span.From) {
            for (auto& [acc, s] : sums)
                s[0] = Currency();
            moneySums("D.Data >= :Moment", span.From,
                      [](std::vector<Currency>& s, Currency from) { s[0] = from; });
        } else {
            for (auto& [acc, s] : sums)
                s[0] += s[2] + s[4];
        }

        Currency total[7];
        std::int64_t operations = 0;
        for (const TAccountRow& a : accounts) {
            const std::vector<Currency>& s = SumsOf(sums, a.AccID, 9);
            // Money put in prints positive, money taken out positive too.
            const Currency values[7] = {a.Saldo + s[0], -s[2],      s[4],          s[6],
                                        s[7],           Currency(), a.Saldo + s[1]};
            const std::int64_t count = CountOf(s[3]) + CountOf(s[5]) + CountOf(s[8]);
            TBandBuilder line(TBandKind::Detail, std::to_string(a.AccID));
            line.Text(columns[0].X, columns[0].W, QString::number(a.AccID), Qt::AlignLeft,
                      TTextStyle::Normal, "AccId")
                .Text(columns[1].X, columns[1].W, a.Name, Qt::AlignLeft, TTextStyle::Normal, "Name")
                .Text(columns[2].X, columns[2].W, a.AccName, Qt::AlignLeft, TTextStyle::Normal,
                      "AccName")
                .Text(columns[3].X, columns[3].W, a.Block, Qt::AlignLeft, TTextStyle::Normal,
                      "Block");
            for (int i = 0; i < 7; ++i) {
                const TColumn& c = columns[4 + i];
                if (i == 5)
                    line.Figure(c.X, c.W, QString::number(count), c.Field);
                else
                    line.Figure(c.X, c.W, MoneyText(values[i]), c.Field);
                total[i] += values[i];
            }
            operations += count;
            doc.Bands.push_back(line.Take());
        }
        TBandBuilder sum(TBandKind::Summary);
        sum.RuleAbove().Text(0, 44, U("Oбщо:"), Qt::AlignLeft, TTextStyle::Bold);
        for (int i = 0; i < 7; ++i) {
            const TColumn& c = columns[4 + i];
            sum.Figure(c.X, c.W, i == 5 ? QString::number(operations) : MoneyText(total[i]),
                       c.Field, TTextStyle::Bold);
        }
        sum.NewLine().Text(0, 60, U("Брой сметки:") + ' ' + QString::number(accounts.size()),
                           Qt::AlignLeft, TTextStyle::Bold, "AccCount");
        doc.Bands.push_back(sum.Take());
        return 0;
    });
    return doc;
}

} // namespace reports
