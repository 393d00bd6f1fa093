// The print mode dialog: print on request or automatic print, detailed or
// summarized receipts with the summary item chosen in a search field, the
// commanding ECRs, the documents that wait for automatic print and the
// button that clears their mark. The rules are TAutoFiscCfg's; the form
// shows them and turns clicks into calls.
#pragma once

#include "common/ui/Dialog.h"
#include "receiptrelay/AutoFiscCfg.h"

#include <functional>
#include <memory>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TDBSearcher;

class TfmAutoFiscCfg : public TDialog {
    Q_OBJECT
public:
    // ecrsChanged: after the commanding ECRs were chosen (the status window follows).
    TfmAutoFiscCfg(TIBDatabase& db, const TPrintModeValues& values, int fiscalEcr,
                   std::function<void()> ecrsChanged = {}, QWidget* parent = nullptr);
    ~TfmAutoFiscCfg() override;

    // Shows the dialog modally; OK writes the values back and gives true.
    static bool Execute(TIBDatabase& db, TPrintModeValues& values, int fiscalEcr,
                        std::function<void()> ecrsChanged = {}, QWidget* parent = nullptr);

    TAutoFiscCfg& Logic() { return *logic_; }
    // The values OK wrote (the copy's, once accepted).
    const TPrintModeValues& Result() const { return result_; }

    QGroupBox* rgOrganization;
    QRadioButton* rbOnRequest;
    QRadioButton* rbAutomatic;
    QRadioButton* rbDetailed;
    QRadioButton* rbSummarized;
    QLabel* lblPluCode;
    QLineEdit* ePluCode;
    QLabel* lblPLUName;
    TDBSearcher* dbsPLUName;
    QLabel* lblFECRNo;
    QLineEdit* eRulingECRs;
    QPushButton* btnRulingECRsSelect;
    QLabel* lblForAutoFiscCount;
    QLabel* lblForAutoFiscAmount;
    QPushButton* btnDoUnMark;
    QPushButton* bbtnOK;
    QPushButton* bbtnCancel;

    void RefreshWaitingDocs();
    void btnRulingECRsSelectClick();
    void btnDoUnMarkClick();
    void bbtnOKClick();

protected:
    void changeEvent(QEvent* e) override;
    void reject() override;

private:
    void RetranslateUi();
    void SummaryControlsEnabled(bool on);

    TIBDatabase& db_;
    std::unique_ptr<TAutoFiscCfg> logic_;
    std::function<void()> ecrsChanged_;
    TPrintModeValues result_;
    QGroupBox* gbFormat_;
    QGroupBox* gbMore_;
    QLabel* lblFiscal_;
    QLabel* lblRuling_;
    QLabel* lblCount_;
    QLabel* lblAmount_;
};
