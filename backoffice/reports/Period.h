// The report dialogs: the period dialog (account type, one account, the
// span of moments) in its four layouts, and the threshold dialog (over or
// under an amount).
#pragma once

#include "backoffice/reports/ReportRules.h"
#include "backoffice/ui/DBLocator.h"
#include "backoffice/ui/FormEntries.h"
#include "common/ui/db/DBCtrls.h"
#include "common/ui/db/DBForm.h"
#include "platform/IBDataSet.h"

#include <QDateEdit>
#include <QTimeEdit>

#include <vector>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace reports {

// Every account with its holder, each subscriber and each card (outer
// joins: accounts without subscribers, subscribers without cards too), for
// the record locators of the period dialog and the cashier's window.
extern const char* const kAccountSearchSQL;

class TfmPeriod : public TDBForm {
    Q_OBJECT
public:
    // Shows the dialog in the layout; true for OK with the choice filled.
    // Limits: the highest allowed end and the lowest allowed start, 0 for none
    // (the automatic operations' layout takes none).
    static bool Execute(TIBDatabase& db, TPeriodLayout layout, TPeriodChoice& choice,
                        QWidget* parent = nullptr, TDateTime highestEnd = {},
                        TDateTime lowestStart = {});
    // The silent preset: from the earliest document to the server's time.
    static TPeriodChoice PresetCurrentPeriod(TIBDatabase& db);

    TfmPeriod(TIBDatabase& db, TPeriodLayout layout, TDateTime highestEnd, TDateTime lowestStart,
              QWidget* parent);
    ~TfmPeriod() override;

    void OkRequested() override;
    void reject() override;

    // Opens the lists and presets the moments (run in the form's transaction).
    void Prepare();
    TPeriodChoice Choice() const { return choice_; }
    TDateTime FromMoment() const;
    TDateTime ToMoment() const;

    // The controls, for the tests.
    TDBLookupCombo* dbcbAccType;
    QDateEdit *dtpFromDate, *dtpToDate;
    QTimeEdit *dtpFromTime, *dtpToTime;
    TDBLocator *dblAccId, *dblTitulName, *dblPersonID, *dblAbName, *dblCardId, *dblCardNum;
    QPushButton *bbtnOK, *bbtnCancel;
    QGroupBox *gbAccTypes, *gbDates, *gbAccNo;

private:
    void SetMoments(TDateTime from, TDateTime to);

    TPeriodLayout layout_;
    TDateTime highestEnd_, lowestStart_;
    TIBDataSet ibqAccTypes, ibqAccs;
    TPeriodChoice choice_;
    // The preset moments keep their milliseconds until the operator edits them.
    std::optional<TDateTime> exactFrom_, exactTo_;
    bool presetting_ = false;
    // The dates last set or chosen: an edit that reports its date again
    // (Enter re-reads the text) is no new date and keeps the time.
    QDate fromDate_, toDate_;
};

class TfmTreshold : public TDialog {
    Q_OBJECT
public:
    // Caption and two choices ("first\r\nsecond"); the amount shown first
    // comes in with `choice`, which takes the answer on OK.
    static bool Execute(const std::string& caption, const std::string& choices,
                        TThresholdChoice& choice, QWidget* parent = nullptr);

    TfmTreshold(const std::string& caption, const std::string& choices,
                const TThresholdChoice& choice, QWidget* parent);
    void OkClicked();
    TThresholdChoice Choice() const { return choice_; }

    QGroupBox* rgChoise;
    QRadioButton *rbOver, *rbUnder;
    QLineEdit* eTreshold;
    QPushButton *btnOK, *btnCancel;

private:
    TThresholdChoice choice_;
};

// Moments between the program's TDateTime and Qt's pickers.
TDateTime ToDateTime(const QDate& date, const QTime& time);
QDate DateOf(TDateTime moment);
QTime TimeOf(TDateTime moment);

} // namespace reports
