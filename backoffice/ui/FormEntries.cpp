#include "backoffice/ui/FormEntries.h"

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

    return f;
}
