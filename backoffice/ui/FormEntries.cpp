#include "backoffice/ui/FormEntries.h"

#include "backoffice/ui/BoDBCfg.h"
#include "backoffice/ui/IBBackUp.h"
#include "backoffice/ui/IBRestore.h"
#include "backoffice/ui/IBUsers.h"
#include "backoffice/ui/TBEndedPer.h"
#include "backoffice/ui/TBEndPeriod.h"
#include "backoffice/ui/TBMonitor.h"

// Each form's issue fills its entries here; an empty one leaves its menu
// items and buttons disabled.
TBackOfficeForms BackOfficeForms() {
    TBackOfficeForms f;

    // Account registers.

    // Money and bonus operations.

    // Reports.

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
