// The administrator password dialogs of the services: TfmPassword asks for
// the stored password before a protected action, TfmPWCfg sets a new one. An
// empty stored password means no password is asked. Passwords are program
// text (Windows-1251) and compare exactly.
#pragma once

#include "common/ui/Dialog.h"
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TfmPassword : public TDialog {
    Q_OBJECT
public:
    explicit TfmPassword(const std::string& stored, QWidget* parent = nullptr);

    // True when access is granted: at once for an empty stored password,
    // otherwise after the right password was typed.
    static bool Execute(const std::string& stored, QWidget* parent = nullptr);

    QLabel* Label;
    QLineEdit* ePassword;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnCancel;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void BitBtnOKClick();
    void RetranslateUi();
    std::string stored_;
};

class TfmPWCfg : public TDialog {
    Q_OBJECT
public:
    // The edits hold kMaxLength characters, whatever the record could keep.
    static constexpr int kMaxLength = 16;
    explicit TfmPWCfg(QWidget* parent = nullptr);

    // Asks for a new password twice; on OK stores it into `password` and
    // returns true. An empty new password switches the protection off.
    static bool Execute(std::string& password, QWidget* parent = nullptr);

    std::string NewPassword() const;

    QLabel* lblPassword;
    QLabel* lblVerify;
    QLineEdit* eNewPW;
    QLineEdit* eVerify;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnCancel;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void BitBtnOKClick();
    void RetranslateUi();
};
