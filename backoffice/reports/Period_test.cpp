// The period and threshold dialogs offscreen on the real server: presets,
// limits (the closed periods' window passes them), the day resets, the
// type and account choices and their refusals; the silent preset; the
// program's table holding every report.
#include "backoffice/reports/Period.h"

#include "backoffice/admin/TBEndedPer.h"
#include "backoffice/reports/ReportEntries.h"
#include "backoffice/reports/ReportsFixture.h"
#include "tests/support/Render.h"
#include "tests/support/WhenModal.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace reports_test {
namespace {

using reports::TfmPeriod;
using reports::TfmTreshold;
using L = TPeriodLayout;

TDateTime Moment(int y, int m, int d, int h, int n, int s, int ms = 0) {
    return EncodeDate(y, m, d) + EncodeTime(h, n, s, ms).Value;
}

std::string Text(TDateTime t) {
    return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", t);
}

class PeriodDialog : public ReportsTest {
protected:
    // Opens the dialog through the program's table, runs `act` on it, and
    // returns whether it ended with OK; `choice` carries the limits in.
    bool Run(L layout, TPeriodChoice& choice, std::function<void(TfmPeriod&)> act) {
        WhenModal<TfmPeriod>([act](TfmPeriod& f) {
            act(f);
            if (f.isVisible()) f.reject();
        });
        return forms.Period(db, layout, choice, nullptr);
    }
    void SetUp() override {
        ReportsTest::SetUp();
        reports::AddReportEntries(forms);
    }
    TBackOfficeForms forms;
};

TEST_F(PeriodDialog, PresetsFromTheEarliestDocumentToTheServersTime) {
    TPeriodChoice c;
    const TDateTime before = Now();
    ASSERT_TRUE(Run(L::AccType, c, [&](TfmPeriod& f) {
        EXPECT_EQ(f.windowTitle(), QString::fromUtf8("Период"));
        EXPECT_TRUE(f.gbAccTypes->isVisible());
        EXPECT_TRUE(f.gbDates->isVisible());
        EXPECT_FALSE(f.gbAccNo->isVisible());
        EXPECT_EQ(f.dbcbAccType->currentText(), QString::fromUtf8("Всички сметки"));
        RenderToPng(f, "reports-period");
        f.OkRequested();
    }));
    EXPECT_EQ(Text(c.From), "2024-02-10 10:00:00.000");
    // The server's time, to the millisecond (a moment just posted is inside).
    EXPECT_GE(c.To.Value, before.Value - 5.0 / 86400);
    EXPECT_EQ(c.AccType, 0);
    EXPECT_EQ(c.AccTypeName, Ansi("Всички Сметки"));
}

TEST_F(PeriodDialog, WithoutDocumentsTheStartIsTheComputersClock) {
    Exec("DELETE FROM DocCard");
    TPeriodChoice c;
    const TDateTime before = Now();
    ASSERT_TRUE(Run(L::TimeInterval, c, [](TfmPeriod& f) {
        EXPECT_FALSE(f.gbAccTypes->isVisible());
        f.OkRequested();
    }));
    EXPECT_GE(c.From.Value, before.Value - 1.0 / 86400);
}

TEST_F(PeriodDialog, ANewStartDateBeginsAtOneSecondAndANewEndDateEndsAtTheLastSecond) {
    TPeriodChoice c;
    ASSERT_TRUE(Run(L::TimeInterval, c, [](TfmPeriod& f) {
        f.dtpFromDate->setDate(QDate(2024, 3, 1));
        f.dtpToDate->setDate(QDate(2024, 3, 31));
        EXPECT_EQ(f.dtpFromTime->time(), QTime(0, 0, 1));
        EXPECT_EQ(f.dtpToTime->time(), QTime(23, 59, 59));
        f.OkRequested();
    }));
    EXPECT_EQ(Text(c.From), "2024-03-01 00:00:01.000");
    EXPECT_EQ(Text(c.To), "2024-03-31 23:59:59.000");
}

TEST_F(PeriodDialog, AChosenTypeGivesItsNumberAndName) {
    TPeriodChoice c;
    ASSERT_TRUE(Run(L::AccType, c, [](TfmPeriod& f) {
        f.dbcbAccType->Choose(f.dbcbAccType->findText(QString::fromUtf8("Гости")));
        f.OkRequested();
    }));
    EXPECT_EQ(c.AccType, 2);
    EXPECT_EQ(c.AccTypeName, Ansi("Гости"));
}

TEST_F(PeriodDialog, LimitsPresetTheDatesAndRefuseMomentsOutsideThem) {
    // A closed period's span, as its window passes it.
    TPeriodChoice c;
    c.MinFrom = Moment(2024, 1, 1, 0, 0, 1);
    c.MaxTo = Moment(2024, 1, 31, 23, 59, 59, 500);
    struct TRow {
        const char* Name;
        QDate From, To; // set on the pickers; null: left as preset
        bool Accepted;
    };
    const TRow rows[] = {
        {"as preset", {}, {}, true},
        {"inside", QDate(2024, 1, 5), QDate(2024, 1, 20), true},
        {"start before", QDate(2023, 12, 31), {}, false},
        {"end after", {}, QDate(2024, 2, 1), false},
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.Name);
        boxes.Boxes.clear();
        TPeriodChoice choice = c;
        bool stayed = false;
        const bool ok = Run(L::AccType, choice, [&](TfmPeriod& f) {
            EXPECT_EQ(Text(f.FromMoment()), "2024-01-01 00:00:01.000");
            EXPECT_EQ(Text(f.ToMoment()), "2024-01-31 23:59:59.500");
            if (r.From.isValid()) f.dtpFromDate->setDate(r.From);
            if (r.To.isValid()) f.dtpToDate->setDate(r.To);
            f.OkRequested();
            stayed = f.isVisible();
        });
        EXPECT_EQ(ok, r.Accepted);
        EXPECT_EQ(stayed, !r.Accepted);
        if (r.Accepted) {
            EXPECT_TRUE(boxes.Boxes.empty());
            EXPECT_GE(choice.From, c.MinFrom);
            EXPECT_LE(choice.To, c.MaxTo);
            EXPECT_EQ(choice.MinFrom, c.MinFrom); // handed on to the report
        } else {
            ASSERT_EQ(boxes.Boxes.size(), 1u);
            EXPECT_EQ(boxes.Boxes[0].Text, "Невалидни Входни Данни");
        }
    }
}

TEST_F(PeriodDialog, OneAccountIsFoundByItsLocatorsAndANumberThatNamesNoneDisablesOk) {
    TPeriodChoice c;
    ASSERT_TRUE(Run(L::AccNo, c, [](TfmPeriod& f) {
        EXPECT_TRUE(f.gbAccNo->isVisible());
        EXPECT_FALSE(f.gbAccTypes->isVisible());
        f.dblAccId->setFocus();
        QTest::keyClicks(f.dblAccId, "999");
        QTRY_VERIFY_WITH_TIMEOUT(!f.bbtnOK->isEnabled(), 5000);
        f.dblAccId->clear();
        QTest::keyClicks(f.dblAccId, "102");
        QTRY_VERIFY_WITH_TIMEOUT(f.bbtnOK->isEnabled(), 5000);
        EXPECT_EQ(f.dblTitulName->text(), QString::fromUtf8("Георги Иванов"));
        f.bbtnOK->click();
    }));
    EXPECT_EQ(c.AccNo, 102);
}

TEST_F(PeriodDialog, CancelEndsWithoutAChoiceAndTheAutomaticLayoutHasNoDates) {
    TPeriodChoice c;
    EXPECT_FALSE(Run(L::OnlyAccType, c, [](TfmPeriod& f) {
        EXPECT_FALSE(f.gbDates->isVisible());
        EXPECT_TRUE(f.gbAccTypes->isVisible());
        f.bbtnCancel->click();
    }));
    EXPECT_EQ(c.AccTypeName, "");
}

TEST_F(PeriodDialog, TheSilentPresetRunsFromTheEarliestDocumentToTheServersTime) {
    const TDateTime before = Now();
    const TPeriodChoice c = TfmPeriod::PresetCurrentPeriod(db);
    EXPECT_EQ(Text(c.From), "2024-02-10 10:00:00.000");
    EXPECT_GE(c.To.Value, before.Value - 5.0 / 86400);
    EXPECT_EQ(c.MinFrom.Value, 0);
    EXPECT_EQ(c.MaxTo.Value, 0);
}

TEST_F(PeriodDialog, TheThresholdDialogAsksForANumberAndGivesOverOrUnder) {
    struct TRow {
        const char* Typed;
        bool Under;
        bool Accepted;
        const char* Amount;
    };
    const TRow rows[] = {
        {"abc", false, false, ""}, {"12.5", false, true, "12.50"}, {"-3", true, true, "-3.00"}};
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.Typed);
        boxes.Boxes.clear();
        TThresholdChoice choice;
        WhenModal<TfmTreshold>([&](TfmTreshold& f) {
            EXPECT_EQ(f.rgChoise->title(), QString::fromUtf8(" САЛДА "));
            EXPECT_EQ(f.rbUnder->text(), QString::fromUtf8("Салдо, по-малко от"));
            EXPECT_TRUE(f.rbOver->isChecked());
            EXPECT_EQ(f.eTreshold->text(), "0.00");
            f.eTreshold->setText(r.Typed);
            if (r.Under) f.rbUnder->setChecked(true);
            f.btnOK->click();
            if (f.isVisible()) f.reject();
        });
        const bool ok = forms.Threshold(
            Ansi(" САЛДА "), Ansi("Салдо, по-голямо от\r\nСалдо, по-малко от"), choice, nullptr);
        EXPECT_EQ(ok, r.Accepted);
        if (ok) {
            EXPECT_EQ(choice.Over, !r.Under);
            EXPECT_EQ(choice.Amount.ToString(2), r.Amount);
        } else {
            ASSERT_EQ(boxes.Boxes.size(), 1u);
            EXPECT_EQ(boxes.Boxes[0].Text, "Въведете число!");
        }
    }
}

// OK is the default button of both dialogs: Enter in any of their edits
// presses it, as in every dialog.
TEST_F(PeriodDialog, EnterPressesOkWhereverTheFocusIs) {
    const struct {
        const char* name;
        L layout;
        std::function<QWidget*(TfmPeriod&)> focus;
    } rows[] = {
        {"start date", L::AccType, [](TfmPeriod& f) -> QWidget* { return f.dtpFromDate; }},
        {"end date", L::TimeInterval, [](TfmPeriod& f) -> QWidget* { return f.dtpToDate; }},
        {"end time", L::TimeInterval, [](TfmPeriod& f) -> QWidget* { return f.dtpToTime; }},
        {"account type", L::OnlyAccType, [](TfmPeriod& f) -> QWidget* { return f.dbcbAccType; }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TPeriodChoice c;
        QDateTime shownEnd;
        EXPECT_TRUE(Run(r.layout, c, [&](TfmPeriod& f) {
            shownEnd = QDateTime(f.dtpToDate->date(), f.dtpToTime->time());
            QWidget* focus = r.focus(f);
            focus->setFocus();
            QTest::keyClick(focus, Qt::Key_Return);
        }));
        EXPECT_EQ(c.AccTypeName, Ansi("Всички Сметки"));
        // The end the report gets (and names in its header) is the one shown.
        if (r.layout != L::OnlyAccType) {
            EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", c.To),
                      shownEnd.toString("dd.MM.yyyy HH:mm:ss").toStdString());
        }
    }

    TThresholdChoice choice;
    WhenModal<TfmTreshold>([](TfmTreshold& f) {
        f.eTreshold->setText("7.25");
        QTest::keyClick(f.eTreshold, Qt::Key_Enter, Qt::KeypadModifier);
        if (f.isVisible()) f.reject();
    });
    ASSERT_TRUE(forms.Threshold(Ansi(" САЛДА "), Ansi("Салдо, по-голямо от\r\nСалдо, по-малко от"),
                                choice, nullptr));
    EXPECT_EQ(choice.Amount.ToString(2), "7.25");
}

// The closed periods' window runs the program's own dialog and reports on
// its side database, within the loaded period.
TEST_F(PeriodDialog, TheClosedPeriodsReportsStayWithinTheLoadedPeriodOnTheSideDatabase) {
    TTestDatabase sideDb; // a period restored: its documents and its TBPeriods row
    TIBDatabase side;
    sideDb.Connect(side);
    ExecuteCommitted(side, "INSERT INTO TBPeriods (PerId, FromDateTime, ToDateTime, PerFile) "
                           "VALUES (1, '2024-03-01 00:00:01', '2024-03-31 23:59:59', 'Per1.gbk')");
    ExecuteCommitted(side, "INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'Side')");
    ExecuteCommitted(side, "INSERT INTO Accounts (AccID, AccType, Saldo) VALUES (7, 1, 5)");
    ExecuteCommitted(side, "INSERT INTO DocCard (TransID, DocType, AccID, Suma, Data) "
                           "VALUES (1, 10, 7, -5, '2024-03-10 10:00:00')");

    TfmTBEndedPer window(db, BackOfficeForms(), nullptr);
    window.PrepareSideDatabase();
    window.dbPerDB.DatabaseName = sideDb.ConnectString();
    ASSERT_TRUE(window.ShowLoadedPeriod());

    struct TRow {
        const char* Name;
        QDate From; // null: as preset
        bool Shown;
    };
    const TRow rows[] = {{"as preset", {}, true},
                         {"start before the period", QDate(2024, 2, 28), false}};
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.Name);
        previews.Docs.clear();
        boxes.Boxes.clear();
        WhenModal<TfmPeriod>([&](TfmPeriod& f) {
            EXPECT_EQ(Text(f.FromMoment()), "2024-03-01 00:00:01.000");
            EXPECT_EQ(Text(f.ToMoment()), "2024-03-31 23:59:59.000");
            if (r.From.isValid()) f.dtpFromDate->setDate(r.From);
            f.OkRequested();
            if (f.isVisible()) f.reject();
        });
        window.Action("miObobshtena")->trigger();
        ASSERT_EQ(previews.Docs.size(), r.Shown ? 1u : 0u);
        if (r.Shown) {
            // The side database's account, not the main one's.
            const TReportDoc& d = previews.Docs.front();
            ASSERT_EQ(d.BandsOf(reports::TBandKind::Detail).size(), 1u);
            EXPECT_EQ(d.Value(reports::TBandKind::Detail, "7", "SAccVneseni"),
                      QStringLiteral("5.00"));
            EXPECT_EQ(d.Value(reports::TBandKind::Detail, "7", "SaldoStart"),
                      QStringLiteral("0.00"));
        } else {
            ASSERT_EQ(boxes.Boxes.size(), 1u);
            EXPECT_EQ(boxes.Boxes[0].Text, "Невалидни Входни Данни");
        }
    }
}

TEST(ReportEntries, TheProgramsTableHoldsEveryReportAndBothDialogs) {
    const TBackOfficeForms f = BackOfficeForms();
    EXPECT_TRUE(f.Period && f.Threshold && f.Pregled);
    for (const TBackOfficeForms::TReport* r :
         {&f.DetailSpr, &f.KratkaSpr, &f.AccTypeSpr, &f.KasiSpr, &f.ComputerSpr, &f.STicketSpr,
          &f.DiscDetailSpr, &f.BonusDetailSpr, &f.DiscKratkaSpr})
        EXPECT_TRUE(*r);
    EXPECT_TRUE(f.SaldoThresholdSpr && f.BonusThresholdSpr);
}

} // namespace
} // namespace reports_test
