// The Access dialog: the server password, typed twice, and the password of
// each set, applied at once to the settings record in memory. Every edit
// keeps at most the 9 characters the record holds.
#pragma once

#include "tillserver/SrvSettings.h"
#include "tillserver/ui/SrvDialog.h"

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmAccess : public TSrvDialog {
    Q_OBJECT
public:
    static constexpr int kMaxPassword = 9;

    explicit TfmAccess(TSrvSettingsRecord& settings, QWidget* parent = nullptr);

    // Shown modally; on OK `password` := the new server password. Set
    // passwords applied meanwhile stay, whatever the result.
    static bool Execute(TSrvSettingsRecord& settings, std::string& password,
                        QWidget* parent = nullptr);

    std::string NewPassword() const;

    QLabel* lblNewPW;
    QLabel* lblVerify;
    QLabel* lblSetNo;
    QLabel* lblSetPW;
    QLineEdit* eNewPW;
    QLineEdit* eVerify;
    QComboBox* cbSetNo;
    QLineEdit* eSetPW;
    QPushButton* BitBtnSetPWOK;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnCancel;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void BitBtnOKClick();
    void BitBtnSetPWOKClick();

    TSrvSettingsRecord& settings_;
};
