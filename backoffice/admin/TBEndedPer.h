// The closed periods: the list of TBPeriods, and the side database beside
// the main one ("MEROVO.FDB" -> "MEROVOPer.FDB") into which a period's
// backup file is restored, so that the reports can be run on the documents
// that the closing removed from the main database. The side database keeps
// the period loaded last from one use of the window to the next.
#pragma once

#include "backoffice/ui/FormEntries.h"
#include "common/ui/Dialog.h"
#include "common/ui/db/DataSetModel.h"
#include "platform/IBDataSet.h"

#include <map>
#include <string>

class QAction;
class QLabel;
class QMenuBar;
class QPushButton;
class TDBGrid;
class TDBNavigator;

class TfmTBEndedPer : public TDialog {
    Q_OBJECT
public:
    // The reports' entries come from the program's table (or a test's).
    TfmTBEndedPer(TIBDatabase& db, TBackOfficeForms reports, QWidget* parent = nullptr);
    ~TfmTBEndedPer() override;

    // Not connected: "Няма връзка с база данни:" and false; else the window,
    // modal; true when it was closed with "&Close".
    static bool Execute(TIBDatabase& db, const TBackOfficeForms& reports, QWidget* parent);

    // The side database's connection: the main one's string with "Per"
    // before the extension, its dialect and login.
    void PrepareSideDatabase();
    // The side database's newest period into the label ("Няма зареден
    // период" when there is none or no side database); whether one is loaded.
    bool ShowLoadedPeriod();
    // Restores the selected period's file into the side database.
    void LoadSelectedPeriod();
    // The menu's items by their component names ("miLoadPeriod", "miSalda").
    QAction* Action(const std::string& name) const;

    int LoadedPerId() const { return loadedPerId_; }
    TDateTime LoadedFrom() const { return loadedFrom_; }
    TDateTime LoadedTo() const { return loadedTo_; }

    TIBDatabase dbPerDB;
    TIBTransaction trnCurrPers;
    TIBDataSet qryCurrPers;
    TDataSetModel Model;
    QMenuBar* MainMenu1;
    TDBGrid* DBGrid1;
    TDBNavigator* DBNavigator1;
    QLabel* lblLoadedPer;
    QPushButton *btnOK, *btnCancel;

private:
    void BuildMenu();
    void RunReport(TPeriodLayout layout, const TBackOfficeForms::TReport& report, bool limited);
    void RunThreshold(const char* title, const char* choices, const TBackOfficeForms::TThresholdReport& report);

    TIBDatabase& db_;
    TBackOfficeForms reports_;
    std::map<std::string, QAction*> actions_;
    int loadedPerId_ = 0;
    TDateTime loadedFrom_, loadedTo_;
};
