#include "backoffice/reports/DiscountReports.h"

#include "backoffice/reports/AccountReports.h"

namespace reports {

// --- Detailed discounts ----------------------------------------------------------

TReportDoc TfmDiscDetailSpr::BuildByType(TIBDatabase& db, int accType, const QString& typeName,
                                         TSpan span) {
    return Build(db, U("Подробна справка за отстъпки по сметки"), typeName, OfType(accType), span);
}

TReportDoc TfmDiscDetailSpr::BuildAccount(TIBDatabase& db, std::int64_t accNo, TSpan span) {
    return Build(db, U("Подробна справка за отстъпки за сметка"), QString(), OfAccount(accNo),
                 span);
}

TReportDoc TfmDiscDetailSpr::Build(TIBDatabase& db, const QString& title, const QString& typeLabel,
                                   const TAccountChoice& choice, TSpan span) {
    static const std::vector<THeading> headings = {{0, 14, "Doc ID"},
                                                   {14, 28, "Време"},
                                                   {42, 30, "Операция"},
                                                   {72, 10, "POS No"},
                                                   {82, 26, "Описание"},
                                                   {108, 11, "Карта"},
                                                   {119, 23, "Абонат"},
                                                   {142, 16, "Ст-ст отстъпка", Qt::AlignRight},
                                                   {158, 20, "Оборот Отстъпка", Qt::AlignRight},
                                                   {178, 12, "%  ", Qt::AlignRight}};
    TReportDoc doc = NewReport(title, {typeLabel}, QString());
    InReportTransaction(db, kTpbConcurrency, [&](TIBTransaction& trn) {
        const std::vector<TAccountRow> accounts = ReadAccounts(trn, choice);
        const std::string join = AccountsJoin(choice);
        const std::string span_ = "D.Data BETWEEN :OtKoga AND :DoKoga AND D.DocType BETWEEN "
                                  ":ParMinDocTypeDiscount AND :ParMaxDocTypeDiscount";
        auto bind = [&](TIBSQL& q) {
            BindAccountFilter(q, choice);
            q.ParamByName("OtKoga").SetDateTime(span.From);
            q.ParamByName("DoKoga").SetDateTime(span.To);
            q.ParamByName("ParMinDocTypeDiscount").SetInteger(50);
            q.ParamByName("ParMaxDocTypeDiscount").SetInteger(69);
        };
        TIBSQL totals(trn);
        totals.SetSQL("SELECT D.AccID, SUM(D.Suma) AS OborotObshto, SUM(D.DiscSuma) AS "
                      "StoinostObshto FROM DocCard D " +
                      join + DocumentsWhere(choice, span_) + " GROUP BY D.AccID");
        bind(totals);
        const TSumsByKey sums = SumsByKey(totals);

        TIBSQL docs(trn);
        docs.SetSQL(
            "SELECT D.AccID, D.TransID, D.DocType, D.EcrID, D.CardID, D.Suma, D.Discount, "
            "D.DiscSuma, D.Data, "
            "K.Komentar, M.Name FROM DocCard D " +
            join +
            "LEFT OUTER JOIN Kasi K ON D.EcrID = K.ID "
            "LEFT OUTER JOIN Members M ON (D.AccID = M.AccID) AND (D.AccMemID = M.AccMemID) " +
            DocumentsWhere(choice, span_ + " AND ((D.Suma < -0.001) OR (D.Suma > 0.001))") +
            " ORDER BY D.AccID, D.Data, D.TransID");
        bind(docs);
        AddAccountBands(
            doc, accounts, span, headings, docs,
            [&](TBandBuilder& line) {
                line.Text(0, 14, NumberText(docs.Fields(1)), Qt::AlignLeft, TTextStyle::Normal,
                          "TransId")
                    .Text(14, 28, MomentText(docs.Fields(8).AsDateTime()), Qt::AlignLeft,
                          TTextStyle::Normal, "Data")
                    .Text(42, 30, OperationName(docs.Fields(2).AsInteger()), Qt::AlignLeft,
                          TTextStyle::Normal, "Operation")
                    .Text(72, 10, NumberText(docs.Fields(3)), Qt::AlignLeft, TTextStyle::Normal,
                          "ECRId")
                    .Text(82, 26, TextOf(docs.Fields(9)), Qt::AlignLeft, TTextStyle::Normal,
                          "Komentar")
                    .Text(108, 11, NumberText(docs.Fields(4)), Qt::AlignLeft, TTextStyle::Normal,
                          "CardID")
                    .Text(119, 23, TextOf(docs.Fields(10)), Qt::AlignLeft, TTextStyle::Normal,
                          "Abonat")
                    .Figure(142, 16, MoneyText(SumOf(docs.Fields(7))), "DiscSuma")
                    .Figure(158, 20, MoneyText(SumOf(docs.Fields(5))), "Suma")
                    .Figure(178, 12,
                            docs.Fields(6).IsNull()
                                ? QString()
                                : QString::number(docs.Fields(6).AsDouble(), 'f', 2),
                            "Discount");
            },
            [&](const TAccountRow& a, const std::string& key, int count) {
                const std::vector<Currency>& s = SumsOf(sums, a.AccID, 2);
                TBandBuilder foot(TBandKind::GroupFooter, key);
                foot.RuleAbove()
                    .Text(0, 26, U("Брой операции:"))
                    .Figure(26, 12, QString::number(count), "Count")
                    .Text(46, 32, U("Общо оборот отст.:"))
                    .Figure(78, 22, MoneyText(s[0]), "OborotObshto")
                    .Text(106, 30, U("Обща ст-ст отст.:"))
                    .Figure(136, 22, MoneyText(s[1]), "StoinostObshto")
                    .NewLine()
                    .Text(0, 26, U("Среден %:"))
                    .Figure(26, 22, PercentText(s[1], s[0]), "Average")
                    .Text(160, 30, MomentText(doc.Printed), Qt::AlignRight, TTextStyle::Small)
                    .NewLine(kLineMm + 2);
                return foot.Take();
            });
        return 0;
    });
    return doc;
}

// --- Detailed bonus --------------------------------------------------------------

TReportDoc TfmBonusDetailSpr::BuildByType(TIBDatabase& db, int accType, const QString& typeName,
                                          TSpan span) {
    return Build(db, U("Подробна справка за бонуси по сметки"), typeName, OfType(accType), span);
}

TReportDoc TfmBonusDetailSpr::BuildAccount(TIBDatabase& db, std::int64_t accNo, TSpan span) {
    return Build(db, U("Подробна справка за бонуси за сметка"), QString(), OfAccount(accNo), span);
}

TReportDoc TfmBonusDetailSpr::Build(TIBDatabase& db, const QString& title, const QString& typeLabel,
                                    const TAccountChoice& choice, TSpan span) {
    static const std::vector<THeading> headings = {{0, 16, "Doc ID"},
                                                   {16, 28, "Време"},
                                                   {44, 36, "Операция"},
                                                   {80, 10, "POS No"},
                                                   {90, 28, "Описание"},
                                                   {118, 12, "Карта"},
                                                   {130, 24, "Абонат"},
                                                   {154, 18, "Сума", Qt::AlignRight},
                                                   {172, 18, "Оборот", Qt::AlignRight}};
    TReportDoc doc = NewReport(title, {typeLabel}, QString());
    InReportTransaction(db, kTpbConcurrency, [&](TIBTransaction& trn) {
        const std::vector<TAccountRow> accounts = ReadAccounts(trn, choice);
        const std::string join = AccountsJoin(choice);
        auto bind = [&](TIBSQL& q) {
            BindAccountFilter(q, choice);
            q.ParamByName("OtKoga").SetDateTime(span.From);
            q.ParamByName("DoKoga").SetDateTime(span.To);
        };
        TIBSQL totals(trn);
        totals.SetSQL("SELECT D.AccID, SUM(D.Suma_Bonus) AS BonusOstatyk FROM DocCard_Bonus D " +
                      join + DocumentsWhere(choice, "D.Data BETWEEN :OtKoga AND :DoKoga") +
                      " GROUP BY D.AccID");
        bind(totals);
        const TSumsByKey sums = SumsByKey(totals);

        TIBSQL docs(trn);
        docs.SetSQL(
            "SELECT D.AccID, D.TransID, D.DocType, D.EcrID, D.CardID, D.Oborot, D.Suma_Bonus, "
            "D.Data, "
            "K.Komentar, M.Name FROM DocCard_Bonus D " +
            join +
            "LEFT OUTER JOIN Kasi K ON D.EcrID = K.ID "
            "LEFT OUTER JOIN Members M ON (D.AccID = M.AccID) AND (D.AccMemID = M.AccMemID) " +
            DocumentsWhere(choice, "D.Data BETWEEN :OtKoga AND :DoKoga") +
            " ORDER BY D.AccID, D.Data, D.TransID");
        bind(docs);
        AddAccountBands(
            doc, accounts, span, headings, docs,
            [&](TBandBuilder& line) {
                line.Text(0, 16, NumberText(docs.Fields(1)), Qt::AlignLeft, TTextStyle::Normal,
                          "TransId")
                    .Text(16, 28, MomentText(docs.Fields(7).AsDateTime()), Qt::AlignLeft,
                          TTextStyle::Normal, "Data")
                    .Text(44, 36, OperationName(docs.Fields(2).AsInteger()), Qt::AlignLeft,
                          TTextStyle::Normal, "Operation")
                    .Text(80, 10, NumberText(docs.Fields(3)), Qt::AlignLeft, TTextStyle::Normal,
                          "ECRId")
                    .Text(90, 28, TextOf(docs.Fields(8)), Qt::AlignLeft, TTextStyle::Normal,
                          "Komentar")
                    .Text(118, 12, NumberText(docs.Fields(4)), Qt::AlignLeft, TTextStyle::Normal,
                          "CardID")
                    .Text(130, 24, TextOf(docs.Fields(9)), Qt::AlignLeft, TTextStyle::Normal,
                          "Abonat")
                    .Figure(154, 18, MoneyText(SumOf(docs.Fields(6))), "Suma_Bonus")
                    .Figure(172, 18,
                            docs.Fields(5).IsNull() ? QString() : MoneyText(SumOf(docs.Fields(5))),
                            "Oborot");
            },
            [&](const TAccountRow& a, const std::string& key, int count) {
                TBandBuilder foot(TBandKind::GroupFooter, key);
                foot.RuleAbove()
                    .Text(0, 26, U("Брой операции:"))
                    .Figure(26, 12, QString::number(count), "Count")
                    .Text(46, 30, U("Остатък бонус:"))
                    .Figure(76, 22, MoneyText(SumsOf(sums, a.AccID, 1)[0]), "BonusOstatyk")
                    .Text(160, 30, MomentText(doc.Printed), Qt::AlignRight, TTextStyle::Small)
                    .NewLine(kLineMm + 2);
                return foot.Take();
            });
        return 0;
    });
    return doc;
}

// --- Discount and bonus summary --------------------------------------------------

TReportDoc TfmDiscKratkaSpr::Build(TIBDatabase& db, int accType, const QString& title, TSpan span,
                                   const QString& typeName) {
    return Build(db, title.isEmpty() ? U("Обобщена справка отстъпки") : title, typeName,
                 IntervalText(span), OfType(accType), span);
}

TReportDoc TfmDiscKratkaSpr::BuildThreshold(TIBDatabase& db, int accType, bool over,
                                            Currency amount, const QString& typeName, TSpan span) {
    const QString title = (over ? U("Сметки с бонус остатък по-голям от %1")
                                : U("Сметки с бонус остатък по-малък от %1"))
                              .arg(MoneyText(amount.Rounded(2)));
    return Build(db, title, typeName, QString(),
                 OverOrUnder(accType, over, amount, "A.BonusToGive"), span);
}

TReportDoc TfmDiscKratkaSpr::Build(TIBDatabase& db, const QString& title, const QString& typeLabel,
                                   const QString& interval, const TAccountChoice& choice,
                                   TSpan span) {
    // Figures after the account's number, name and type, in print order.
    static const TColumn columns[] = {{70, 10, "Бр. Оп.", "BrOtstypki"},
                                      {80, 15.5, "Оборот отстъпки", "OborotOtstypki"},
                                      {95.5, 15.5, "Сойност отстъпки", "SumaOnlyOtstypki"},
                                      {111, 15.5, "Среден% отстъпка", "Average"},
                                      {126.5, 14, "внесени", "VnesenBonus"},
                                      {140.5, 17, "изтеглени като отст.", "IzteglenBonusDisc"},
                                      {157.5, 17, "изтеглени от PC", "IzteglenBonusOther"},
                                      {174.5, 15.5, "остатък", "Ostatyk"}};
    TReportDoc doc = NewReport(title, {typeLabel, interval}, QString());
    TBandBuilder header(TBandKind::ColumnHeader);
    header.Heading(columns[4].X, kContentWidthMm - columns[4].X, U("Бонуси"), Qt::AlignHCenter)
        .NewLine();
    header.Heading(0, 14, U("Номер")).Heading(14, 34, U("Титуляр")).Heading(48, 22, U("Тип"));
    for (const TColumn& c : columns)
        header.Heading(c.X, c.W, U(c.Heading), Qt::AlignRight, 3);
    doc.PageHeader = header.NewLine().RuleBelow().Take();

    InReportTransaction(db, kTpbConcurrency, [&](TIBTransaction& trn) {
        const std::vector<TAccountRow> accounts = ReadAccounts(trn, choice);
        TIBSQL q(trn);
        const std::string inSpan = "D.Data BETWEEN :ParOtKoga AND :ParDoKoga";
        const std::string discount =
            "D.DocType BETWEEN :ParMinDocTypeDiscount AND :ParMaxDocTypeDiscount";
        const std::string bonus = "D.DocType BETWEEN :ParMinDocTypeBonus AND :ParMaxDocTypeBonus";
        q.SetSQL("SELECT D.AccID, "
                 "SUM(CASE WHEN " +
                 discount +
                 " THEN D.Suma END) AS OborotOtstypki, "
                 "COUNT(CASE WHEN " +
                 discount +
                 " THEN 1 END) AS brOtstypki, "
                 "SUM(CASE WHEN " +
                 discount +
                 " AND D.DocType <> :ParDocTypeBonusDiscount THEN D.DiscSuma END) "
                 "AS SumaOnlyOtstypki, "
                 // An accrual taken back (a document 70 below 0, a refund
                 // under a step) lessens the bonus gained; it was no withdrawal.
                 "SUM(CASE WHEN " +
                 bonus +
                 " AND (D.Suma > 0 OR D.DocType = :ParDocTypeBonusAccrual) THEN D.Suma END) AS VnesenBonus, "
                 "SUM(CASE WHEN D.DocType = :ParDocTypeBonusDiscount THEN D.DiscSuma END) AS "
                 "IzteglenBonusDisc, "
                 "SUM(CASE WHEN " +
                 bonus +
                 " AND D.Suma < 0 AND D.DocType <> :ParDocTypeBonusAccrual THEN D.Suma END) AS IzteglenBonusOther "
                 "FROM DocCard D " +
                 AccountsJoin(choice) +
                 DocumentsWhere(choice, inSpan +
                                            " AND D.DocType BETWEEN :ParMinDocTypeDiscount AND "
                                            ":ParMaxDocTypeBonus") +
                 " GROUP BY D.AccID");
        BindAccountFilter(q, choice);
        q.ParamByName("ParOtKoga").SetDateTime(span.From);
        q.ParamByName("ParDoKoga").SetDateTime(span.To);
        q.ParamByName("ParMinDocTypeDiscount").SetInteger(50);
        q.ParamByName("ParMaxDocTypeDiscount").SetInteger(69);
        q.ParamByName("ParDocTypeBonusDiscount").SetInteger(52);
        q.ParamByName("ParMinDocTypeBonus").SetInteger(70);
        q.ParamByName("ParDocTypeBonusAccrual").SetInteger(70);
        q.ParamByName("ParMaxDocTypeBonus").SetInteger(89);
        const TSumsByKey sums = SumsByKey(q);

        Currency total[8];
        std::int64_t operations = 0;
        for (const TAccountRow& a : accounts) {
            const std::vector<Currency>& s = SumsOf(sums, a.AccID, 6);
            const Currency oborot = s[0], only = s[2], in = s[3], disc = s[4], other = -s[5];
            const std::int64_t count = CountOf(s[1]);
            TBandBuilder line(TBandKind::Detail, std::to_string(a.AccID));
            line.Text(0, 14, QString::number(a.AccID), Qt::AlignLeft, TTextStyle::Normal, "AccId")
                .Text(14, 34, a.Name, Qt::AlignLeft, TTextStyle::Normal, "Name")
                .Text(48, 22, a.AccName, Qt::AlignLeft, TTextStyle::Normal, "AccName")
                .Figure(columns[0].X, columns[0].W, QString::number(count), columns[0].Field)
                .Figure(columns[1].X, columns[1].W, MoneyText(oborot), columns[1].Field)
                .Figure(columns[2].X, columns[2].W, MoneyText(only), columns[2].Field)
                .Figure(columns[3].X, columns[3].W, PercentText(only + disc, oborot),
                        columns[3].Field)
                .Figure(columns[4].X, columns[4].W, MoneyText(in), columns[4].Field)
                .Figure(columns[5].X, columns[5].W, MoneyText(disc), columns[5].Field)
                .Figure(columns[6].X, columns[6].W, MoneyText(other), columns[6].Field)
                .Figure(columns[7].X, columns[7].W, MoneyText(in - (disc + other)),
                        columns[7].Field);
            doc.Bands.push_back(line.Take());
            operations += count;
            const Currency values[8] = {Currency(), oborot, only,  only + disc,
                                        in,         disc,   other, in - (disc + other)};
            for (int i = 1; i < 8; ++i)
                total[i] += values[i];
        }
        TBandBuilder sum(TBandKind::Summary);
        sum.RuleAbove()
            .Text(0, 40, U("Oбщо:"), Qt::AlignLeft, TTextStyle::Bold)
            .Figure(columns[0].X, columns[0].W, QString::number(operations), columns[0].Field,
                    TTextStyle::Bold)
            .Figure(columns[1].X, columns[1].W, MoneyText(total[1]), columns[1].Field,
                    TTextStyle::Bold)
            .Figure(columns[2].X, columns[2].W, MoneyText(total[2]), columns[2].Field,
                    TTextStyle::Bold)
            // The average over all accounts: their discount values over their turnover.
            .Figure(columns[3].X, columns[3].W, PercentText(total[3], total[1]), columns[3].Field,
                    TTextStyle::Bold);
        for (int i = 4; i < 8; ++i)
            sum.Figure(columns[i].X, columns[i].W, MoneyText(total[i]), columns[i].Field,
                       TTextStyle::Bold);
        sum.NewLine().Text(0, 60, U("Брой сметки:") + ' ' + QString::number(accounts.size()),
                           Qt::AlignLeft, TTextStyle::Bold, "AccCount");
        doc.Bands.push_back(sum.Take());
        return 0;
    });
    return doc;
}

} // namespace reports
