// The fourteen reports of the menu on one small fixture on the real server:
// each figure against a statement of the test's own (one per row, the plain
// way), balances against the fixture's running balance; then three reports
// through to PDF, read back with pdftotext.
#include "backoffice/reports/ReportsFixture.h"

#include "backoffice/reports/AccountReports.h"
#include "backoffice/reports/ReportEntries.h"
#include "backoffice/ui/Main.h"
#include "common/LogFile.h"
#include "common/SelfMsgs.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

#include <QAction>
#include <QApplication>

#include <QDir>
#include <QPaintEngine>
#include <QProgressDialog>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <set>

namespace reports_test {
namespace {

using reports::TBandKind;
using L = TPeriodLayout;

const long long kAccounts[] = {101, 102, 103, 104};

std::string S(long long v) {
    return std::to_string(v);
}

// The sub-detail keys under each detail band (an account, a type).
std::map<std::string, std::vector<std::string>> LinesByMaster(const TReportDoc& doc) {
    std::map<std::string, std::vector<std::string>> lines;
    std::string master;
    for (const reports::TReportBand& b : doc.Bands) {
        if (b.Kind == TBandKind::Detail) master = b.Key;
        if (b.Kind == TBandKind::SubDetail) lines[master].push_back(b.Key);
        if (b.Kind == TBandKind::Detail) lines[master];
    }
    return lines;
}

std::vector<std::string> DetailKeys(const TReportDoc& doc) {
    std::vector<std::string> keys;
    for (const reports::TReportBand& b : doc.BandsOf(TBandKind::Detail))
        keys.push_back(b.Key);
    return keys;
}

QString Fig(const TReportDoc& doc, TBandKind kind, const std::string& key, const char* field) {
    return doc.Value(kind, key, field).value_or(QStringLiteral("<none>"));
}

class Reports : public ReportsTest {
protected:
    TBackOfficeForms forms;
    void SetUp() override {
        ReportsTest::SetUp();
        reports::AddReportEntries(forms);
    }

    TPeriodChoice Choice(int type = 0, long long acc = 0) const {
        TPeriodChoice c;
        c.AccType = type;
        c.AccTypeName = type == 1 ? Ansi("Служители") : Ansi("Всички Сметки");
        c.AccNo = acc;
        c.From = Span().From;
        c.To = Span().To;
        return c;
    }

    // The documents the report covers: the span asked for, or (threshold
    // reports) everything up to the server's time.
    std::string span_ = InSpan();
    std::string Where(long long acc, const std::string& more) const {
        return " FROM DocCard D WHERE D.AccID = " + S(acc) + " AND " + span_ + " AND " + more;
    }

    // The money documents of an account, its in and out sums and balances.
    void CheckMoneyDetail(const TReportDoc& doc, const std::vector<long long>& accounts) {
        const auto lines = LinesByMaster(doc);
        std::vector<std::string> keys;
        for (long long a : accounts)
            keys.push_back(S(a));
        EXPECT_EQ(DetailKeys(doc), keys);
        for (long long a : accounts) {
            SCOPED_TRACE("account " + S(a));
            const std::string k = S(a);
            const auto ids = Column("SELECT D.TransID" + Where(a, "D.DocType < 50") +
                                    " ORDER BY D.Data, D.TransID");
            EXPECT_EQ(lines.at(k), ids);
            EXPECT_EQ(Fig(doc, TBandKind::GroupFooter, k, "Count"), QString::number(ids.size()));
            EXPECT_EQ(
                Fig(doc, TBandKind::GroupFooter, k, "SVneseni"),
                M(Money("SELECT SUM(D.Suma)*(-1)" + Where(a, "D.Suma < 0 AND D.DocType < 50"))));
            EXPECT_EQ(
                Fig(doc, TBandKind::GroupFooter, k, "SIztegleni"),
                M(Money("SELECT SUM(D.Suma)*(-1)" + Where(a, "D.Suma > 0 AND D.DocType < 50"))));
            EXPECT_EQ(Fig(doc, TBandKind::GroupFooter, k, "SaldoStart"),
                      M(RunningBalance(a, kFrom, false)));
            EXPECT_EQ(Fig(doc, TBandKind::GroupFooter, k, "SaldoEnd"),
                      M(RunningBalance(a, kTo, true)));
        }
    }

    // One line per account of the summary, and the column sums.
    void CheckKratka(const TReportDoc& doc, const std::vector<long long>& accounts,
                     bool balancesOfSpan = true) {
        std::vector<std::string> keys;
        for (long long a : accounts)
            keys.push_back(S(a));
        EXPECT_EQ(DetailKeys(doc), keys);
        std::map<std::string, Currency> totals;
        std::int64_t operations = 0;
        for (long long a : accounts) {
            SCOPED_TRACE("account " + S(a));
            const std::string k = S(a);
            const std::map<std::string, Currency> expected = {
                {"SAccVneseni",
                 Money("SELECT SUM(D.Suma)*(-1)" + Where(a, "D.Suma < 0 AND D.DocType < 50"))},
                {"SAccIztegleni",
                 Money("SELECT SUM(D.Suma)" + Where(a, "D.Suma >= 0 AND D.DocType < 50"))},
                {"OborotOtstypki",
                 Money("SELECT SUM(D.Suma)" + Where(a, "D.DocType BETWEEN 50 AND 69"))},
                {"SumaOtstypki",
                 Money("SELECT SUM(D.DiscSuma)" + Where(a, "D.DocType BETWEEN 50 AND 69"))},
            };
            for (const auto& [field, value] : expected) {
                EXPECT_EQ(Fig(doc, TBandKind::Detail, k, field.c_str()), M(value)) << field;
                totals[field] += value;
            }
            const std::int64_t count = Count(
                "SELECT COUNT(*)" + Where(a, "(D.DocType < 50 OR D.DocType BETWEEN 50 AND 69)"));
            EXPECT_EQ(Fig(doc, TBandKind::Detail, k, "BrOp"), QString::number(count));
            operations += count;
            if (balancesOfSpan) {
                EXPECT_EQ(Fig(doc, TBandKind::Detail, k, "SaldoStart"),
                          M(RunningBalance(a, kFrom, false)));
                EXPECT_EQ(Fig(doc, TBandKind::Detail, k, "SaldoEnd"),
                          M(RunningBalance(a, kTo, true)));
            }
        }
        for (const auto& [field, value] : totals)
            EXPECT_EQ(Fig(doc, TBandKind::Summary, "", field.c_str()), M(value)) << field;
        EXPECT_EQ(Fig(doc, TBandKind::Summary, "", "BrOp"), QString::number(operations));
        EXPECT_EQ(Fig(doc, TBandKind::Summary, "", "AccCount"),
                  QString::fromUtf8("Брой сметки: ") + QString::number(accounts.size()));
    }

    void CheckDiscDetail(const TReportDoc& doc, const std::vector<long long>& accounts) {
        const auto lines = LinesByMaster(doc);
        for (long long a : accounts) {
            SCOPED_TRACE("account " + S(a));
            const std::string k = S(a);
            EXPECT_EQ(lines.at(k), Column("SELECT D.TransID" +
                                          Where(a, "D.DocType BETWEEN 50 AND 69 AND "
                                                   "((D.Suma < -0.001) OR (D.Suma > 0.001))") +
                                          " ORDER BY D.Data, D.TransID"));
            const Currency oborot =
                Money("SELECT SUM(D.Suma)" + Where(a, "D.DocType BETWEEN 50 AND 69"));
            const Currency value =
                Money("SELECT SUM(D.DiscSuma)" + Where(a, "D.DocType BETWEEN 50 AND 69"));
            EXPECT_EQ(Fig(doc, TBandKind::GroupFooter, k, "OborotObshto"), M(oborot));
            EXPECT_EQ(Fig(doc, TBandKind::GroupFooter, k, "StoinostObshto"), M(value));
            EXPECT_EQ(Fig(doc, TBandKind::GroupFooter, k, "Average"),
                      oborot.IsZero()
                          ? QString()
                          : QString::number(value.ToDouble() / oborot.ToDouble() * 100, 'f', 2));
        }
    }

    void CheckBonusDetail(const TReportDoc& doc, const std::vector<long long>& accounts) {
        const auto lines = LinesByMaster(doc);
        for (long long a : accounts) {
            SCOPED_TRACE("account " + S(a));
            const std::string k = S(a);
            const std::string where =
                " FROM DocCard_Bonus D WHERE D.AccID = " + S(a) + " AND " + InSpan();
            EXPECT_EQ(lines.at(k),
                      Column("SELECT D.TransID" + where + " ORDER BY D.Data, D.TransID"));
            EXPECT_EQ(Fig(doc, TBandKind::GroupFooter, k, "BonusOstatyk"),
                      M(Money("SELECT SUM(D.Suma_Bonus)" + where)));
        }
    }

    void CheckDiscKratka(const TReportDoc& doc, const std::vector<long long>& accounts) {
        std::vector<std::string> keys;
        for (long long a : accounts)
            keys.push_back(S(a));
        EXPECT_EQ(DetailKeys(doc), keys);
        Currency allOborot, allAverageBase;
        for (long long a : accounts) {
            SCOPED_TRACE("account " + S(a));
            const std::string k = S(a);
            const Currency oborot =
                Money("SELECT SUM(D.Suma)" + Where(a, "D.DocType BETWEEN 50 AND 69"));
            const Currency only =
                Money("SELECT SUM(D.DiscSuma)" +
                      Where(a, "D.DocType BETWEEN 50 AND 69 AND D.DocType <> 52"));
            // A document 70 below 0 is accrual taken back, not a withdrawal.
            const Currency in = Money("SELECT SUM(D.Suma)" +
                                      Where(a, "D.DocType BETWEEN 70 AND 89 AND (D.Suma > 0 OR D.DocType = 70)"));
            const Currency disc = Money("SELECT SUM(D.DiscSuma)" + Where(a, "D.DocType = 52"));
            const Currency other = Money("SELECT -SUM(D.Suma)" +
                                         Where(a, "D.DocType BETWEEN 70 AND 89 AND D.Suma < 0 AND D.DocType <> 70"));
            EXPECT_EQ(Fig(doc, TBandKind::Detail, k, "BrOtstypki"),
                      QString::number(
                          Count("SELECT COUNT(*)" + Where(a, "D.DocType BETWEEN 50 AND 69"))));
            EXPECT_EQ(Fig(doc, TBandKind::Detail, k, "OborotOtstypki"), M(oborot));
            EXPECT_EQ(Fig(doc, TBandKind::Detail, k, "SumaOnlyOtstypki"), M(only));
            EXPECT_EQ(
                Fig(doc, TBandKind::Detail, k, "Average"),
                oborot.IsZero()
                    ? QString()
                    : QString::number((only + disc).ToDouble() / oborot.ToDouble() * 100, 'f', 2));
            EXPECT_EQ(Fig(doc, TBandKind::Detail, k, "VnesenBonus"), M(in));
            EXPECT_EQ(Fig(doc, TBandKind::Detail, k, "IzteglenBonusDisc"), M(disc));
            EXPECT_EQ(Fig(doc, TBandKind::Detail, k, "IzteglenBonusOther"), M(other));
            EXPECT_EQ(Fig(doc, TBandKind::Detail, k, "Ostatyk"), M(in - (disc + other)));
            allOborot += oborot;
            allAverageBase += only + disc;
        }
        EXPECT_EQ(Fig(doc, TBandKind::Summary, "", "OborotOtstypki"), M(allOborot));
        EXPECT_EQ(Fig(doc, TBandKind::Summary, "", "Average"),
                  QString::number(allAverageBase.ToDouble() / allOborot.ToDouble() * 100, 'f', 2));
    }

    std::vector<long long> AccountsWhere(const std::string& condition) {
        std::vector<long long> out;
        for (const std::string& s :
             Column("SELECT A.AccID FROM Accounts A JOIN AccTypes T ON T.TypeID = A.AccType "
                    "WHERE " +
                    condition + " ORDER BY A.AccID"))
            out.push_back(std::stoll(s));
        return out;
    }
};

TEST_F(Reports, EveryReportOfTheMenuMatchesItsSumsInSQL) {
    const std::vector<long long> all(std::begin(kAccounts), std::end(kAccounts));
    const std::vector<long long> type1 = {101, 102};
    struct TCase {
        const char* Title;
        std::function<void()> Run;
        std::function<void(const TReportDoc&)> Check;
    };
    const std::vector<TCase> cases = {
        {"Подробна справка по сметки", [&] { forms.DetailSpr(db, L::AccType, Choice(1), nullptr); },
         [&](const TReportDoc& d) { CheckMoneyDetail(d, type1); }},
        {"Подробна справка за сметка",
         [&] { forms.DetailSpr(db, L::AccNo, Choice(0, 101), nullptr); },
         [&](const TReportDoc& d) {
             CheckMoneyDetail(d, {101});
             // The fixture's own running balance: 120 before the start, 95 at the end.
             EXPECT_EQ(Fig(d, TBandKind::GroupFooter, "101", "SaldoStart"), "120.00");
             EXPECT_EQ(Fig(d, TBandKind::GroupFooter, "101", "SaldoEnd"), "95.00");
         }},
        {"Обобщена справка сметки", [&] { forms.KratkaSpr(db, L::AccType, Choice(), nullptr); },
         [&](const TReportDoc& d) { CheckKratka(d, all); }},
        {"Сметки със салдо по-голямо от 20.00",
         [&] {
             forms.SaldoThresholdSpr(db, {true, *Currency::Parse("20")}, nullptr);
         },
         [&](const TReportDoc& d) {
             span_ = "D.Data <= CURRENT_TIMESTAMP";
             CheckKratka(d, AccountsWhere("A.Saldo > 20"), false);
             span_ = InSpan();
         }},
        {"Справка типове сметки", [&] { forms.AccTypeSpr(db, L::TimeInterval, Choice(), nullptr); },
         [&](const TReportDoc& d) {
             EXPECT_EQ(DetailKeys(d), (std::vector<std::string>{"1", "2", "3"}));
             const auto lines = LinesByMaster(d);
             std::int64_t allCount = 0;
             for (int t : {1, 2, 3}) {
                 SCOPED_TRACE("type " + S(t));
                 const std::string k = S(t);
                 const std::string of =
                     " FROM DocCard D, Accounts A WHERE D.AccID = A.AccID AND A.AccType = " + k +
                     " AND " + InSpan() + " AND D.DocType < 50";
                 std::vector<std::string> expected;
                 for (const std::string& g :
                      Column("SELECT '" + k + "/' || D.DocType || '/' || D.Znak" + of +
                             " GROUP BY D.DocType, D.Znak ORDER BY D.DocType, D.Znak")) {
                     expected.push_back(g);
                     const auto slash = g.rfind('/');
                     const std::string cond =
                         " AND D.DocType = " + g.substr(g.find('/') + 1, slash - g.find('/') - 1) +
                         " AND D.Znak = " + g.substr(slash + 1);
                     EXPECT_EQ(Fig(d, TBandKind::SubDetail, g, "TypeSuma"),
                               M(Money("SELECT SUM(D.Suma*(-1))" + of + cond)));
                     EXPECT_EQ(Fig(d, TBandKind::SubDetail, g, "BroiDocs"),
                               QString::number(Count("SELECT COUNT(D.Suma)" + of + cond)));
                 }
                 EXPECT_EQ(lines.at(k), expected);
                 const std::int64_t count = Count("SELECT COUNT(*)" + of);
                 allCount += count;
                 EXPECT_EQ(Fig(d, TBandKind::GroupFooter, k, "BroiDocs"), QString::number(count));
                 EXPECT_EQ(Fig(d, TBandKind::GroupFooter, k, "SumaVneseni"),
                           M(Money("SELECT SUM(D.Suma*(-1))" + of + " AND D.Suma < 0")));
                 EXPECT_EQ(Fig(d, TBandKind::GroupFooter, k, "SumaIztegleni"),
                           M(Money("SELECT SUM(D.Suma*(-1))" + of + " AND D.Suma >= 0")));
                 Currency start, end;
                 for (long long a : AccountsWhere("A.AccType = " + k)) {
                     start += RunningBalance(a, kFrom, false);
                     end += RunningBalance(a, kTo, true);
                 }
                 EXPECT_EQ(Fig(d, TBandKind::GroupFooter, k, "SaldoStart"), M(start));
                 EXPECT_EQ(Fig(d, TBandKind::GroupFooter, k, "SaldoEnd"), M(end));
             }
             EXPECT_EQ(Fig(d, TBandKind::Detail, "3", "AccCount"),
                       QString::fromUtf8("Брой сметки: 0"));
             EXPECT_EQ(Fig(d, TBandKind::Summary, "", "AccCount"), "4");
             EXPECT_EQ(Fig(d, TBandKind::Summary, "", "BroiDocs"), QString::number(allCount));
             EXPECT_EQ(d.FooterText, QString::fromUtf8("Справка типове сметки"));
         }},
        {"Справка за купони", [&] { forms.STicketSpr(db, L::TimeInterval, Choice(), nullptr); },
         [&](const TReportDoc& d) {
             EXPECT_EQ(DetailKeys(d), (std::vector<std::string>{"1", "2", "3"}));
             std::int64_t allCoupons = 0;
             for (int t : {1, 2, 3}) {
                 const std::string k = S(t);
                 const std::int64_t coupons =
                     Count("SELECT COUNT(D.Suma) FROM DocCard D INNER JOIN Accounts A ON "
                           "(D.AccId = A.AccId) AND (A.AccType = " +
                           k + ") AND " + InSpan() + " AND D.DocType = 1");
                 allCoupons += coupons;
                 EXPECT_EQ(Fig(d, TBandKind::Detail, k, "BroiDocs"), QString::number(coupons)) << t;
                 EXPECT_EQ(
                     Fig(d, TBandKind::Detail, k, "AccCount"),
                     QString::number(Count("SELECT COUNT(*) FROM Accounts WHERE AccType = " + k)))
                     << t;
                 EXPECT_EQ(Fig(d, TBandKind::Detail, k, "Value"),
                           M(Money("SELECT STicket FROM AccTypes WHERE TypeID = " + k) * coupons))
                     << t;
             }
             // The NULL coupon prints empty and values nothing.
             EXPECT_EQ(Fig(d, TBandKind::Detail, "2", "STicket"), "");
             EXPECT_EQ(Fig(d, TBandKind::Detail, "1", "Value"), "5.00");
             EXPECT_EQ(Fig(d, TBandKind::Summary, "", "BroiDocs"), QString::number(allCoupons));
         }},
        {"Справка по каси", [&] { forms.KasiSpr(db, L::TimeInterval, Choice(), nullptr); },
         [&](const TReportDoc& d) {
             // By logical number: the register missing from Kasi first.
             EXPECT_EQ(DetailKeys(d), (std::vector<std::string>{"12", "11"}));
             for (const char* ecr : {"11", "12"}) {
                 const std::string of =
                     std::string(" FROM DocCard D WHERE D.EcrID = ") + ecr + " AND " + InSpan();
                 EXPECT_EQ(Fig(d, TBandKind::Detail, ecr, "SumaProd"),
                           M(Money("SELECT SUM(D.Suma)" + of + " AND D.DocType = 1")));
                 EXPECT_EQ(
                     Fig(d, TBandKind::Detail, ecr, "SumaOts"),
                     M(Money("SELECT SUM(D.DiscSuma)" + of + " AND D.DocType BETWEEN 50 AND 69")));
             }
             // A register not in Kasi: no logical number, no description.
             EXPECT_EQ(Fig(d, TBandKind::Detail, "12", "LogNo"), "");
             EXPECT_EQ(Fig(d, TBandKind::Detail, "11", "Komentar"), QString::fromUtf8("Каса бар"));
             EXPECT_EQ(
                 Fig(d, TBandKind::Summary, "", "SumaProd"),
                 M(Money("SELECT SUM(D.Suma) FROM DocCard D WHERE D.DocType = 1 AND " + InSpan())));
         }},
        {"Справка компютърни операции",
         [&] { forms.ComputerSpr(db, L::TimeInterval, Choice(), nullptr); },
         [&](const TReportDoc& d) {
             const std::string of =
                 " FROM DocCard D WHERE ((D.DocType > 9) AND (D.DocType < 50)) AND " + InSpan() +
                 " GROUP BY D.Data, D.DocType ORDER BY D.Data, D.DocType";
             const auto sums = Column("SELECT CAST((-1) * SUM(D.Suma) AS NUMERIC(15,2))" + of);
             const auto types = Column("SELECT D.DocType" + of);
             const auto lines = d.BandsOf(TBandKind::Detail);
             ASSERT_EQ(lines.size(), sums.size());
             for (std::size_t i = 0; i < lines.size(); ++i) {
                 EXPECT_EQ(lines[i].FindField("obshto")->Text, M(*Currency::Parse(sums[i]))) << i;
                 if (types[i] == "44") {
                     EXPECT_EQ(lines[i].FindField("DocType")->Text, "44");
                 }
             }
             // Deposits one second apart stay apart; the zero amount is listed.
             EXPECT_EQ(std::count(types.begin(), types.end(), "16"), 2);
             EXPECT_EQ(std::count(types.begin(), types.end(), "12"), 1);
         }},
        {"Подробна справка за отстъпки по сметки",
         [&] { forms.DiscDetailSpr(db, L::AccType, Choice(1), nullptr); },
         [&](const TReportDoc& d) {
             CheckDiscDetail(d, type1);
             // The 0.00 discount counts in the totals without a line of its own.
             EXPECT_EQ(LinesByMaster(d).at("101"), (std::vector<std::string>{"4", "5"}));
         }},
        {"Подробна справка за отстъпки за сметка",
         [&] { forms.DiscDetailSpr(db, L::AccNo, Choice(0, 102), nullptr); },
         [&](const TReportDoc& d) { CheckDiscDetail(d, {102}); }},
        {"Подробна справка за бонуси по сметки",
         [&] { forms.BonusDetailSpr(db, L::AccType, Choice(), nullptr); },
         [&](const TReportDoc& d) { CheckBonusDetail(d, all); }},
        {"Подробна справка за бонуси за сметка",
         [&] { forms.BonusDetailSpr(db, L::AccNo, Choice(0, 101), nullptr); },
         [&](const TReportDoc& d) {
             CheckBonusDetail(d, {101});
             // Gained 3.00, spent 1.00 as a discount and 1.50 by hand.
             EXPECT_EQ(Fig(d, TBandKind::GroupFooter, "101", "BonusOstatyk"), "0.50");
         }},
        {"Обобщена справка отстъпки",
         [&] { forms.DiscKratkaSpr(db, L::AccType, Choice(), nullptr); },
         [&](const TReportDoc& d) {
             CheckDiscKratka(d, all);
             // Bonus spent as a discount counts in the average, not in the value.
             EXPECT_EQ(Fig(d, TBandKind::Detail, "101", "SumaOnlyOtstypki"), "4.00");
             EXPECT_EQ(Fig(d, TBandKind::Detail, "101", "Average"), "8.33");
             EXPECT_EQ(Fig(d, TBandKind::Detail, "103", "Average"), "");
             // A refund's accrual taken back lessens the bonus gained; the
             // bonus its discount put back lessens the bonus spent.
             EXPECT_EQ(Fig(d, TBandKind::Detail, "102", "VnesenBonus"), "-5.00");
             EXPECT_EQ(Fig(d, TBandKind::Detail, "102", "IzteglenBonusDisc"), "-4.00");
             EXPECT_EQ(Fig(d, TBandKind::Detail, "102", "IzteglenBonusOther"), M(Currency()));
             EXPECT_EQ(Fig(d, TBandKind::Detail, "102", "Ostatyk"), "-1.00");
         }},
        {"Сметки с бонус остатък по-голям от 5.00",
         [&] {
             forms.BonusThresholdSpr(db, {true, *Currency::Parse("5")}, nullptr);
         },
         [&](const TReportDoc& d) { EXPECT_EQ(DetailKeys(d), (std::vector<std::string>{"104"})); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        previews.Docs.clear();
        c.Run();
        ASSERT_EQ(previews.Docs.size(), 1u);
        const TReportDoc& doc = previews.Docs.front();
        EXPECT_EQ(doc.Title, QString::fromUtf8(c.Title));
        c.Check(doc);
    }
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(Reports, TitlesCarryTheIntervalAndTheTypeAndTheUnderThresholdPicksTheRest) {
    forms.KratkaSpr(db, L::AccType, Choice(1), nullptr);
    forms.KasiSpr(db, L::TimeInterval, Choice(), nullptr);
    forms.SaldoThresholdSpr(db, {false, *Currency::Parse("20")}, nullptr);
    ASSERT_EQ(previews.Docs.size(), 3u);
    const auto titleTexts = [](const TReportDoc& d) {
        std::vector<std::string> texts;
        for (const auto& t : d.Bands.front().Texts)
            texts.push_back(t.Text.toStdString());
        return texts;
    };
    EXPECT_EQ(titleTexts(previews.Docs[0]),
              (std::vector<std::string>{"Обобщена справка сметки",
                                        "за период от 01.03.2024 00:00:01 до 31.03.2024 23:59:59",
                                        "Служители"}));
    EXPECT_EQ(DetailKeys(previews.Docs[0]), (std::vector<std::string>{"101", "102"}));
    EXPECT_EQ(titleTexts(previews.Docs[1]).at(1),
              "за периода: 01.03.2024 00:00:01 - 31.03.2024 23:59:59");
    EXPECT_EQ(previews.Docs[2].Title, QString::fromUtf8("Сметки със салдо по-малко от 20.00"));
    EXPECT_EQ(DetailKeys(previews.Docs[2]), (std::vector<std::string>{"103"}));
    EXPECT_EQ(titleTexts(previews.Docs[2]).size(), 1u); // no interval, no type
}

TEST_F(Reports, AStartAfterTheEndFindsNoDocumentsAndKeepsTheBalances) {
    TPeriodChoice c = Choice(0, 101);
    std::swap(c.From, c.To);
    forms.DetailSpr(db, L::AccNo, c, nullptr);
    ASSERT_EQ(previews.Docs.size(), 1u);
    const TReportDoc& d = previews.Docs.front();
    EXPECT_TRUE(LinesByMaster(d).at("101").empty());
    EXPECT_EQ(Fig(d, TBandKind::GroupFooter, "101", "SVneseni"), "0.00");
    EXPECT_EQ(Fig(d, TBandKind::GroupFooter, "101", "SaldoStart"),
              M(RunningBalance(101, kTo, false)));
    EXPECT_EQ(Fig(d, TBandKind::GroupFooter, "101", "SaldoEnd"),
              M(RunningBalance(101, kFrom, true)));

    forms.KratkaSpr(db, L::AccType, c, nullptr);
    ASSERT_EQ(previews.Docs.size(), 2u);
    const TReportDoc& k = previews.Docs.back();
    EXPECT_EQ(Fig(k, TBandKind::Detail, "101", "SaldoStart"), M(RunningBalance(101, kTo, false)));
    EXPECT_EQ(Fig(k, TBandKind::Detail, "101", "SaldoEnd"), M(RunningBalance(101, kFrom, true)));
    EXPECT_EQ(Fig(k, TBandKind::Detail, "101", "SAccVneseni"), "0.00");
    EXPECT_EQ(Fig(k, TBandKind::Detail, "101", "BrOp"), "0");
}

TEST_F(Reports, TheReceiptShowsTheDepositJustPostedWithItsMilliseconds) {
    // A deposit posted now, as the cashier's window posts it.
    Exec("INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, Suma, Data) "
         "VALUES (90, 10, 104, 0, -7.25, CURRENT_TIMESTAMP)");
    Exec("UPDATE Accounts SET Saldo = Saldo + 7.25 WHERE AccID = 104");
    reports::ShowMoneyReceipt(db, 104, nullptr);
    reports::ShowBonusReceipt(db, 104, nullptr);
    ASSERT_EQ(previews.Docs.size(), 2u);
    const TReportDoc& money = previews.Docs[0];
    EXPECT_EQ(money.Title, QString::fromUtf8("Подробна справка за сметка"));
    EXPECT_EQ(LinesByMaster(money).at("104"), (std::vector<std::string>{"40", "90"}));
    EXPECT_EQ(Fig(money, TBandKind::GroupFooter, "104", "SaldoEnd"), "32.25");
    // From the earliest document on: the balance before it is 0.
    EXPECT_EQ(Fig(money, TBandKind::GroupFooter, "104", "SaldoStart"), "0.00");
    EXPECT_EQ(LinesByMaster(previews.Docs[1]).at("104"), (std::vector<std::string>{"41"}));
}

// The bar follows the accounts while the report is built, then its pages
// while they are painted; it goes when its owner does.
TEST_F(Reports, ALongReportShowsTheOwnerHowFarItHasCome) {
    struct TStep {
        int Done, Total;
        bool Shown;
        int BarMaximum;
    };
    std::vector<TStep> steps;
    const auto outer = reports::SetReportProgressHook([&](int done, int total) {
        QProgressDialog* bar = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "dlgReportProgress") bar = static_cast<QProgressDialog*>(w);
        steps.push_back({done, total, bar && bar->isVisible(), bar ? bar->maximum() : -1});
    });
    TTempDir dir;
    {
        reports::TReportProgressDialog progress(nullptr, 0);
        // Busy from the start, as while one long statement runs.
        QProgressDialog* bar = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "dlgReportProgress" && w->isVisible()) bar = static_cast<QProgressDialog*>(w);
            return bar != nullptr;
        }));
        EXPECT_EQ(bar->maximum(), 0);
        const TReportDoc doc = reports::TfmDetailSpr::BuildByType(db, 0, QString(), Span());
        ASSERT_EQ(steps.size(), 5u); // four accounts
        reports::SavePdf(doc, QString::fromStdString(dir.Path() + "/detail.pdf"));
    }
    for (int i = 0; i <= 4; ++i) {
        EXPECT_EQ(steps[i].Done, i);
        EXPECT_EQ(steps[i].Total, 4);
    }
    EXPECT_TRUE(steps[2].Shown);
    EXPECT_EQ(steps[2].BarMaximum, 4);
    ASSERT_GT(steps.size(), 6u);
    EXPECT_EQ(steps[5].Done, 0); // the pages
    EXPECT_EQ(steps.back().Done, steps.back().Total);
    // Gone with its owner: the hook before it listens again, alone.
    steps.clear();
    reports::ReportProgress(1, 2);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].BarMaximum, -1);
    reports::SetReportProgressHook(outer);
}

TEST_F(Reports, NoConnectionShowsTheMessageAndNoReport) {
    TIBDatabase closed;
    closed.DatabaseName = "LocalHost:/nowhere.fdb";
    forms.KasiSpr(closed, L::TimeInterval, Choice(), nullptr);
    reports::ShowMoneyReceipt(closed, 101, nullptr);
    EXPECT_TRUE(previews.Docs.empty());
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[0].Text, std::string("Няма връзка с база данни:\r\nLocalHost:/nowhere.fdb") +
                                       "\r\nПроверете настройките в \"Системни Функции\" - \"База данни\" - \"Конфигуриране\" и натиснете OK, за да се свържете.");
}

// A preview that fails while it shows (a printer, a file that cannot be written).
class TFailingPreviewSink : public reports::TReportPreviewSink {
public:
    explicit TFailingPreviewSink(reports::TReportPreviewSink* restore) : restore_(restore) {
        reports::SetReportPreviewSink(this);
    }
    ~TFailingPreviewSink() override { reports::SetReportPreviewSink(restore_); }
    void Show(TReportDoc, QWidget*) override { throw EIBError("the preview failed"); }

private:
    reports::TReportPreviewSink* restore_;
};

TEST_F(Reports, TheBonusReportReportsItsOwnFailureWhileBuiltAndWhileShown) {
    TTestDatabase empty(false); // connected, without the schema: every statement fails
    TIBDatabase bare;
    empty.Connect(bare);
    forms.BonusDetailSpr(bare, L::AccNo, Choice(0, 101), nullptr);
    EXPECT_TRUE(previews.Docs.empty());
    {
        TFailingPreviewSink failing(&previews);
        forms.BonusDetailSpr(db, L::AccNo, Choice(0, 101), nullptr);
    }
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{"Error in BonusDetailSpr", "Error in BonusDetailSpr"}));
}

// Every report from backoffice's own menu: what fails in the period dialog,
// in a report's queries or in its preview is shown and logged under the
// item's name, and the main window goes on.
TEST_F(Reports, WhatFailsInAReportFromTheMenuIsShownAndLoggedAndTheWindowGoesOn) {
    TTempDir dir;
    ProgramLog().SetModulePath(dir.File("backoffice"));
    OpenLog();
    TBackOffice core(dir.File("backoffice"));
    TSelfMessenger messenger(dir.File("backoffice"));
    TTestDatabase empty(false);
    TIBDatabase bare;
    empty.Connect(bare);
    const TBackOfficeForms program = BackOfficeForms();
    TfmMain withDialogs(core, messenger, program);
    // The dialogs answer OK at once: what fails is the report.
    TBackOfficeForms answered = program;
    answered.Period = [](TIBDatabase&, TPeriodLayout, TPeriodChoice&, QWidget*) { return true; };
    answered.Threshold = [](const std::string&, const std::string&, TThresholdChoice&, QWidget*) {
        return true;
    };
    TfmMain withAnswers(core, messenger, answered);
    struct Case {
        const char* Name;
        TfmMain& Window;
        TIBDatabase& Db;
        const char* Item;
        bool PreviewFails;
        const char* Shown; // nullptr: the server's message, logged under the item
    } cases[] = {
        {"the period dialog's lists", withDialogs, bare, "miKasi", false, nullptr},
        {"the period dialog of an automatic operation", withDialogs, bare, "miAutoMoneyIn", false,
         nullptr},
        {"a report's query", withAnswers, bare, "miKasi", false, nullptr},
        {"a report of one account", withAnswers, bare, "miIdividSpr", false, nullptr},
        {"a threshold report", withAnswers, bare, "miNegSaldo", false, nullptr},
        {"a report's preview", withAnswers, db, "miAccTypeSpr", true, nullptr},
        {"the bonus report, which says it itself", withAnswers, bare, "miBonusDetailSpr", false,
         "Error in BonusDetailSpr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        boxes.Boxes.clear();
        core.IBDB.Close();
        if (&c.Db == &bare)
            empty.Connect(core.IBDB);
        else
            SharedTestDatabase().Connect(core.IBDB);
        c.Window.show();
        QAction* item = c.Window.Action(c.Item);
        ASSERT_TRUE(item && item->isEnabled());
        const std::string logBefore = ReadFileBytes(ProgramLog().FileName());
        {
            std::optional<TFailingPreviewSink> failing;
            if (c.PreviewFails) failing.emplace(&previews);
            item->trigger();
        }
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        const std::string shown = boxes.Boxes[0].Text;
        EXPECT_FALSE(shown.empty());
        EXPECT_EQ(boxes.Boxes[0].Flags & MB_ICONMASK, unsigned(MB_ICONERROR));
        const std::string logged = ReadFileBytes(ProgramLog().FileName()).substr(logBefore.size());
        if (c.Shown) {
            EXPECT_EQ(shown, c.Shown);
            EXPECT_NE(logged.find(c.Shown), std::string::npos) << logged;
        } else {
            EXPECT_NE(logged.find(std::string("EXCEPTION in ") + c.Item + " - EIBError"),
                      std::string::npos)
                << logged;
            EXPECT_NE(logged.find(shown.substr(0, 40)), std::string::npos) << logged;
        }
        EXPECT_TRUE(c.Window.isVisible());
    }
    EXPECT_TRUE(previews.Docs.empty());
    core.IBDB.Close();
    CloseLog();
}

TEST_F(Reports, TheThresholdTakesTheAmountWithAllItsDecimals) {
    Exec("UPDATE Accounts SET Saldo = 25.01 WHERE AccID = 104");
    forms.SaldoThresholdSpr(db, {true, *Currency::Parse("25.005")}, nullptr);
    forms.SaldoThresholdSpr(db, {false, *Currency::Parse("25.005")}, nullptr);
    ASSERT_EQ(previews.Docs.size(), 2u);
    EXPECT_EQ(DetailKeys(previews.Docs[0]), (std::vector<std::string>{"101", "102", "104"}));
    EXPECT_EQ(DetailKeys(previews.Docs[1]), (std::vector<std::string>{"103"}));
}

// --- Through to PDF --------------------------------------------------------------

std::string PdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000));
    return p.readAllStandardOutput().toStdString();
}

std::vector<std::string> Pages(const std::string& text) {
    std::vector<std::string> pages;
    std::size_t pos = 0;
    for (std::size_t ff; (ff = text.find('\f', pos)) != std::string::npos; pos = ff + 1)
        pages.push_back(text.substr(pos, ff - pos));
    if (pos < text.size() && text.find_first_not_of(" \n", pos) != std::string::npos)
        pages.push_back(text.substr(pos));
    return pages;
}

// A page painted on a device that keeps where each run of text went, as
// the painter lays it out: its box from the baseline, ascent, descent and
// advance (trailing blanks left out), in millimetres.
class TTextRecorder : public QPaintDevice {
public:
    struct TRun {
        QRectF Box;
        QString Text;
        double End; // where the next run of the same line starts, blanks included
    };
    std::vector<TRun> Runs;

    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return static_cast<int>(reports::kPageWidthMm / 25.4 * kDpi);
        case PdmHeight:
            return static_cast<int>(reports::kPageHeightMm / 25.4 * kDpi);
        case PdmWidthMM:
            return static_cast<int>(reports::kPageWidthMm);
        case PdmHeightMM:
            return static_cast<int>(reports::kPageHeightMm);
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return kDpi;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    static constexpr int kDpi = 600;
    class TEngine : public QPaintEngine {
    public:
        explicit TEngine(TTextRecorder& device) : QPaintEngine(AllFeatures), device_(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        Type type() const override { return User; }
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            const QString text = item.text();
            const QString kept = QString(text).remove(QRegularExpression(QStringLiteral("\\s+$")));
            const QFontMetricsF metrics(item.font(), &device_);
            const double width =
                item.width() - (metrics.horizontalAdvance(text) - metrics.horizontalAdvance(kept));
            const double perMm = kDpi / 25.4;
            device_.Runs.push_back({QRectF(at.x() / perMm, (at.y() - item.ascent()) / perMm,
                                           width / perMm, (item.ascent() + item.descent()) / perMm),
                                    kept, (at.x() + item.width()) / perMm});
        }

    private:
        TTextRecorder& device_;
    };
    mutable TEngine engine_{*this};
};

// The texts of each page as painted; runs of one line of one text (a
// change of script splits them) are joined.
std::vector<std::vector<TTextRecorder::TRun>> PaintedTexts(const TReportDoc& doc) {
    std::vector<std::vector<TTextRecorder::TRun>> out;
    const std::vector<reports::TReportPage> pages = reports::Paginate(doc);
    for (const reports::TReportPage& page : pages) {
        TTextRecorder device;
        QPainter p(&device);
        reports::PaintPage(p, doc, page, static_cast<int>(pages.size()));
        p.end();
        std::vector<TTextRecorder::TRun> joined;
        for (const TTextRecorder::TRun& r : device.Runs) {
            if (r.Text.isEmpty()) continue;
            if (!joined.empty() && std::abs(joined.back().Box.bottom() - r.Box.bottom()) < 0.01 &&
                std::abs(joined.back().End - r.Box.left()) < 0.01) {
                joined.back().Box = joined.back().Box.united(r.Box);
                joined.back().Text += ' ' + r.Text;
                joined.back().End = r.End;
            } else {
                joined.push_back(r);
            }
        }
        out.push_back(joined);
    }
    return out;
}

// Headings and cells as the operator reads them: no two texts of a page
// overlap or run together (at least a millimetre apart on one line), also
// where a heading is long or a type is named "DISCOUNT 10%".
TEST_F(Reports, NoTwoTextsOfAReportPageOverlapOrRunTogether) {
    Exec("UPDATE AccTypes SET AccName = 'DISCOUNT 10%' WHERE TypeID = 1");
    Exec("UPDATE Members SET Name = 'Христина Константинова-Величкова' WHERE AccID = 101 AND "
         "AccMemID = 0");
    forms.DetailSpr(db, L::AccType, Choice(), nullptr);
    forms.KratkaSpr(db, L::AccType, Choice(), nullptr);
    forms.AccTypeSpr(db, L::TimeInterval, Choice(), nullptr);
    forms.STicketSpr(db, L::TimeInterval, Choice(), nullptr);
    forms.KasiSpr(db, L::TimeInterval, Choice(), nullptr);
    forms.ComputerSpr(db, L::TimeInterval, Choice(), nullptr);
    forms.DiscDetailSpr(db, L::AccType, Choice(), nullptr);
    forms.BonusDetailSpr(db, L::AccType, Choice(), nullptr);
    forms.DiscKratkaSpr(db, L::AccType, Choice(), nullptr);
    ASSERT_EQ(previews.Docs.size(), 9u);
    constexpr double kGapMm = 1.0;
    for (const TReportDoc& doc : previews.Docs) {
        SCOPED_TRACE(doc.Title.toStdString());
        const auto pages = PaintedTexts(doc);
        for (const auto& texts : pages) {
            ASSERT_FALSE(texts.empty());
            for (std::size_t i = 0; i < texts.size(); ++i)
                for (std::size_t j = i + 1; j < texts.size(); ++j) {
                    const QRectF& a = texts[i].Box;
                    const QRectF& b = texts[j].Box;
                    const bool sameLines = a.top() < b.bottom() - 0.2 && b.top() < a.bottom() - 0.2;
                    const bool apart =
                        a.right() + kGapMm <= b.left() || b.right() + kGapMm <= a.left();
                    EXPECT_TRUE(!sameLines || apart)
                        << "\"" << texts[i].Text.toStdString() << "\" and \""
                        << texts[j].Text.toStdString() << "\" at " << a.left() << "-" << a.right()
                        << " and " << b.left() << "-" << b.right() << " mm";
                }
        }
    }
}

TEST_F(Reports, ThreeReportsReadBackFromTheirPdf) {
    // Enough documents for the detailed report to run over several pages.
    for (int i = 0; i < 120; ++i)
        Exec("INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, EcrID, Suma, Data) VALUES (" +
             S(1000 + i) + ", 1, 104, 0, 11, 1.00, '2024-03-2" + S(2 + i % 7) + " 10:00:00')");
    Exec("UPDATE Accounts SET Saldo = Saldo - 120 WHERE AccID = 104");
    forms.DetailSpr(db, L::AccType, Choice(), nullptr);
    forms.KratkaSpr(db, L::AccType, Choice(), nullptr);
    forms.AccTypeSpr(db, L::TimeInterval, Choice(), nullptr);
    ASSERT_EQ(previews.Docs.size(), 3u);
    const QString dir = QString::fromStdString(BuildDir() + "/renders");
    QDir().mkpath(dir);
    struct TExpect {
        const char* File;
        const char* Title;
        std::vector<std::string> Totals;
        std::size_t MinPages;
    };
    const TExpect expected[] = {
        {"report-detail.pdf",
         "Подробна справка по сметки",
         {"Общо внесени:",
          M(Money("SELECT SUM(Suma)*(-1) FROM DocCard D WHERE D.AccID = 104 AND D.Suma < 0 AND " +
                  InSpan()))
              .toStdString()},
         2},
        {"report-summary.pdf",
         "Обобщена справка сметки",
         {"Oбщо:", Fig(previews.Docs[1], TBandKind::Summary, "", "SAccIztegleni").toStdString(),
          "Брой сметки: 4"},
         1},
        {"report-acctypes.pdf",
         "Справка типове сметки",
         {"Общо в системата:",
          Fig(previews.Docs[2], TBandKind::Summary, "", "SaldoEnd").toStdString()},
         1},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const TExpect& e = expected[i];
        SCOPED_TRACE(e.File);
        const QString pdf = dir + '/' + e.File;
        ASSERT_TRUE(reports::SavePdf(previews.Docs[i], pdf));
        const std::string text = PdfText(pdf);
        const std::vector<std::string> pages = Pages(text);
        ASSERT_GE(pages.size(), e.MinPages);
        EXPECT_EQ(pages.size(), reports::Paginate(previews.Docs[i]).size());
        EXPECT_NE(pages.front().find(e.Title), std::string::npos);
        for (const std::string& total : e.Totals)
            EXPECT_NE(pages.back().find(total), std::string::npos) << total;
        for (std::size_t p = 0; p < pages.size(); ++p)
            EXPECT_NE(pages[p].find("стр. " + S(p + 1)), std::string::npos) << "page " << p + 1;
    }
    // The fonts travel with the file.
    QProcess fonts;
    fonts.start(QStringLiteral("pdffonts"), {dir + "/report-summary.pdf"});
    ASSERT_TRUE(fonts.waitForFinished(60000));
    const std::string list = fonts.readAllStandardOutput().toStdString();
    EXPECT_NE(list.find("DejaVu"), std::string::npos) << list;
    const QStringList rows = QString::fromStdString(list).split('\n', Qt::SkipEmptyParts).mid(2);
    for (const QString& row : rows) {
        const QStringList cells = row.split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(cells.size(), 5);
        EXPECT_EQ(cells[cells.size() - 5], "yes") << row.toStdString(); // embedded
    }
}

} // namespace
} // namespace reports_test
