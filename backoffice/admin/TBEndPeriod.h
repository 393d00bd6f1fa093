// The period closing form: the open period's start (shown only), its end
// (the server's time, which the operator may move back) and the period's
// backup file; OK closes the period (backoffice/PeriodClosing.h) with the
// unattended backup form.
#pragma once

#include "common/ui/Dialog.h"
#include "platform/DateTime.h"

#include <string>

class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QToolButton;
class TIBDatabase;

class TfmTBEndPeriod : public TDialog {
    Q_OBJECT
public:
    TfmTBEndPeriod(TIBDatabase& db, QWidget* parent = nullptr);

    // Not connected: "Няма връзка с база данни:"; not SYSDBA: "Не сте
    // администратор на системата!"; else the form, preset, shown modally.
    static void Execute(TIBDatabase& db, QWidget* parent);

    // Reads the last period and presets the pickers and the file name.
    void Prepare();
    TDateTime StartMoment() const;
    TDateTime EndMoment() const;
    void SetEndMoment(TDateTime end);
    std::string ArhFile() const;
    int LastPerId() const { return lastPerId_; }

    QDateEdit *dtpOtDate, *dtpDoDate;
    QTimeEdit *dtpOtTime, *dtpDoTime;
    QLineEdit* feArhFile;
    QToolButton* feArhFileButton;
    QPushButton *BitBtnOK, *BitBtnCancel;

    void BitBtnOKClick();

private:
    void feArhFileButtonClick();

    TIBDatabase& db_;
    int lastPerId_ = 0;
    bool local_ = true;
};
