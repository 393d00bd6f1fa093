// The ECR type dialog: whether the chosen fiscal ECR has an active or a
// locked keyboard, when the preset from its model does not fit.
#pragma once

#include "common/ui/Dialog.h"

class QGroupBox;
class QPushButton;
class QRadioButton;

class TfmECRType : public TDialog {
    Q_OBJECT
public:
    explicit TfmECRType(QWidget* parent = nullptr);

    // Shows the dialog modally: true when it ended with OK. `locked` is the
    // choice (false, an active keyboard, until one is clicked) whatever
    // button ended it.
    static bool Execute(bool& locked, QWidget* parent = nullptr);
    bool Locked() const { return locked_; }

    QGroupBox* rgECRType;
    QRadioButton* rbActive;
    QRadioButton* rbLocked;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void changeEvent(QEvent* e) override;

private:
    void RetranslateUi();
    bool locked_ = false;
};
