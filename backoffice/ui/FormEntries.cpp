#include "backoffice/ui/FormEntries.h"

#include "backoffice/admin/BoDBCfg.h"
#include "backoffice/admin/IBBackUp.h"
#include "backoffice/admin/IBRestore.h"
#include "backoffice/admin/IBUsers.h"
#include "backoffice/admin/TBEndedPer.h"
#include "backoffice/admin/TBEndPeriod.h"
#include "backoffice/admin/TBMonitor.h"
#include "backoffice/operations/AutoOper.h"
#include "backoffice/operations/IOMoneyBonus.h"
#include "backoffice/operations/MultipleIOMoney.h"
#include "backoffice/registers/ListAbons.h"
#include "backoffice/registers/ListCard.h"
#include "backoffice/registers/ListSmetki.h"
#include "backoffice/registers/TSmetki.h"
#include "backoffice/reports/ReportEntries.h"

// Each form's issue fills its entries here; an empty one leaves its menu
// items and buttons disabled.
TBackOfficeForms BackOfficeForms() {
    TBackOfficeForms f;

    // Account registers.
    f.AccTypes = &TfmTSmetki::Execute;
    f.AccList = &TfmListSmetki::Execute;
    f.AbonList = &TfmListAbons::Execute;
    f.Cards = &TfmListCard::Execute;

    // Money and bonus operations.
    f.MoneyBonus = &TfmIOMoneyBonus::Execute;
    f.AutoOper = [](TIBDatabase& db, int mode, const TPeriodChoice& choice, QWidget* parent) {
        TfmAutoOper::Execute(db, mode, choice.AccType, parent);
    };
    f.MultiIO = &TfmMultipleIOMoney::Execute;

    // Reports.
    reports::AddReportEntries(f);

    // Period closing, monitor, administration.
    f.EndPeriod = &TfmTBEndPeriod::Execute;
    // The closed periods' reports are the program's own, whichever are there.
    f.EndedPeriods = [](TIBDatabase& db, QWidget* parent) { TfmTBEndedPer::Execute(db, BackOfficeForms(), parent); };
    f.Monitor = &TfmTBMonitor::Create;
    f.Users = &TfmIBUsers::Execute;
    f.Backup = [](TIBDatabase& db, const std::string& file, QWidget* parent) {
        TfmIBBackUp::Execute(db, file, false, parent);
    };
    f.Restore = [](TIBDatabase& db, const std::string& pattern, QWidget* parent) {
        TfmIBRestore::Execute(db, pattern, true, parent);
    };
    f.Config = &TfmIBDBCfg::Execute;

    return f;
}
