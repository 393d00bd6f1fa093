#include "backoffice/reports/ReportEntries.h"

#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "backoffice/reports/AccountReports.h"
#include "backoffice/reports/DiscountReports.h"
#include "backoffice/reports/Period.h"
#include "backoffice/reports/ReportPreview.h"
#include "backoffice/reports/TotalsReports.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"

#include <QApplication>

namespace reports {

namespace {

// The report built while the owner sees how far it has come; the preview
// shows its own progress while it lays the pages out or prints them.
template <typename TBuild> TReportDoc Built(QWidget* parent, TBuild build) {
    TReportProgressDialog progress(parent);
    return build();
}

// Builds and shows the report when the database is connected.
template <typename TBuild> void Run(TIBDatabase& db, QWidget* parent, TBuild build) {
    if (!backoffice::CheckConnected(db)) return;
    ShowReport(Built(parent, build), parent);
}

} // namespace

void ShowDetailByType(TIBDatabase& db, int accType, const std::string& typeName, TSpan span,
                      QWidget* parent) {
    Run(db, parent,
        [&] { return TfmDetailSpr::BuildByType(db, accType, ToQString(typeName), span); });
}

void ShowDetailAccount(TIBDatabase& db, std::int64_t accNo, TSpan span, QWidget* parent) {
    Run(db, parent, [&] { return TfmDetailSpr::BuildAccount(db, accNo, span); });
}

void ShowKratka(TIBDatabase& db, int accType, const std::string& typeName, TSpan span,
                QWidget* parent) {
    Run(db, parent,
        [&] { return TfmKratkaSpr::Build(db, accType, QString(), span, ToQString(typeName)); });
}

void ShowSaldoThreshold(TIBDatabase& db, const TThresholdChoice& choice, QWidget* parent) {
    Run(db, parent, [&] {
        return TfmKratkaSpr::BuildThreshold(db, 0, choice.Over, choice.Amount, QString(),
                                            CurrentPeriod(db));
    });
}

void ShowAccTypes(TIBDatabase& db, TSpan span, QWidget* parent) {
    Run(db, parent, [&] { return TfmAccTypeSpr::Build(db, span); });
}

void ShowSTicket(TIBDatabase& db, TSpan span, QWidget* parent) {
    Run(db, parent, [&] { return TfmSTicketSpr::Build(db, span); });
}

void ShowKasi(TIBDatabase& db, TSpan span, QWidget* parent) {
    Run(db, parent, [&] { return TfmKasiSpr::Build(db, span); });
}

void ShowComputer(TIBDatabase& db, TSpan span, QWidget* parent) {
    Run(db, parent, [&] { return TfmComputerSpr::Build(db, span); });
}

void ShowDiscDetailByType(TIBDatabase& db, int accType, const std::string& typeName, TSpan span,
                          QWidget* parent) {
    Run(db, parent,
        [&] { return TfmDiscDetailSpr::BuildByType(db, accType, ToQString(typeName), span); });
}

void ShowDiscDetailAccount(TIBDatabase& db, std::int64_t accNo, TSpan span, QWidget* parent) {
    Run(db, parent, [&] { return TfmDiscDetailSpr::BuildAccount(db, accNo, span); });
}

namespace {

// The bonus report reports its own failures, while it is built and while
// its preview shows: the transaction is rolled back, the message shown and
// logged.
template <typename TBuild> void RunBonus(TIBDatabase& db, QWidget* parent, TBuild build) {
    if (!backoffice::CheckConnected(db)) return;
    try {
        ShowReport(Built(parent, build), parent);
    } catch (const std::exception& e) {
        WriteLog("Error in BonusDetailSpr");
        WriteLogException("BonusDetailSpr", e);
        ShowMsgDlg("Error in BonusDetailSpr", mtError, MBB_OK);
    }
}

} // namespace

void ShowBonusDetailByType(TIBDatabase& db, int accType, const std::string& typeName, TSpan span,
                           QWidget* parent) {
    RunBonus(db, parent, [&] {
        return TfmBonusDetailSpr::BuildByType(db, accType, ToQString(typeName), span);
    });
}

void ShowBonusDetailAccount(TIBDatabase& db, std::int64_t accNo, TSpan span, QWidget* parent) {
    RunBonus(db, parent, [&] { return TfmBonusDetailSpr::BuildAccount(db, accNo, span); });
}

void ShowDiscKratka(TIBDatabase& db, int accType, const std::string& typeName, TSpan span,
                    QWidget* parent) {
    Run(db, parent,
        [&] { return TfmDiscKratkaSpr::Build(db, accType, QString(), span, ToQString(typeName)); });
}

void ShowBonusThreshold(TIBDatabase& db, const TThresholdChoice& choice, QWidget* parent) {
    Run(db, parent, [&] {
        return TfmDiscKratkaSpr::BuildThreshold(db, 0, choice.Over, choice.Amount, QString(),
                                                CurrentPeriod(db));
    });
}

void ShowMoneyReceipt(TIBDatabase& db, std::int64_t accNo, QWidget* parent) {
    if (!backoffice::CheckConnected(db)) return;
    ShowDetailAccount(db, accNo, CurrentPeriod(db), parent);
}

void ShowBonusReceipt(TIBDatabase& db, std::int64_t accNo, QWidget* parent) {
    if (!backoffice::CheckConnected(db)) return;
    ShowBonusDetailAccount(db, accNo, CurrentPeriod(db), parent);
}

void TfmPregled::Execute(QWidget* parent) {
    TReportDoc empty;
    empty.Title = ToQString(ApplicationTitle());
    empty.PageFooter = false;
    empty.Printed = Now();
    ShowReport(std::move(empty), parent);
}

void AddReportEntries(TBackOfficeForms& f) {
    using L = TPeriodLayout;
    auto span = [](const TPeriodChoice& c) { return TSpan{c.From, c.To}; };
    f.Period = [](TIBDatabase& db, L layout, TPeriodChoice& choice, QWidget* parent) {
        return TfmPeriod::Execute(db, layout, choice, parent, choice.MaxTo, choice.MinFrom);
    };
    f.Threshold = &TfmTreshold::Execute;
    f.DetailSpr = [span](TIBDatabase& db, L layout, const TPeriodChoice& c, QWidget* parent) {
        if (layout == L::AccNo)
            ShowDetailAccount(db, c.AccNo, span(c), parent);
        else
            ShowDetailByType(db, c.AccType, c.AccTypeName, span(c), parent);
    };
    f.KratkaSpr = [span](TIBDatabase& db, L, const TPeriodChoice& c, QWidget* parent) {
        ShowKratka(db, c.AccType, c.AccTypeName, span(c), parent);
    };
    f.AccTypeSpr = [span](TIBDatabase& db, L, const TPeriodChoice& c, QWidget* parent) {
        ShowAccTypes(db, span(c), parent);
    };
    f.KasiSpr = [span](TIBDatabase& db, L, const TPeriodChoice& c, QWidget* parent) {
        ShowKasi(db, span(c), parent);
    };
    f.ComputerSpr = [span](TIBDatabase& db, L, const TPeriodChoice& c, QWidget* parent) {
        ShowComputer(db, span(c), parent);
    };
    f.STicketSpr = [span](TIBDatabase& db, L, const TPeriodChoice& c, QWidget* parent) {
        ShowSTicket(db, span(c), parent);
    };
    f.DiscDetailSpr = [span](TIBDatabase& db, L layout, const TPeriodChoice& c, QWidget* parent) {
        if (layout == L::AccNo)
            ShowDiscDetailAccount(db, c.AccNo, span(c), parent);
        else
            ShowDiscDetailByType(db, c.AccType, c.AccTypeName, span(c), parent);
    };
    f.BonusDetailSpr = [span](TIBDatabase& db, L layout, const TPeriodChoice& c, QWidget* parent) {
        if (layout == L::AccNo)
            ShowBonusDetailAccount(db, c.AccNo, span(c), parent);
        else
            ShowBonusDetailByType(db, c.AccType, c.AccTypeName, span(c), parent);
    };
    f.DiscKratkaSpr = [span](TIBDatabase& db, L, const TPeriodChoice& c, QWidget* parent) {
        ShowDiscKratka(db, c.AccType, c.AccTypeName, span(c), parent);
    };
    f.SaldoThresholdSpr = &ShowSaldoThreshold;
    f.BonusThresholdSpr = &ShowBonusThreshold;
    f.Pregled = &TfmPregled::Execute;
}

} // namespace reports
