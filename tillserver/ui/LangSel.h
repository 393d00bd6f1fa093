// The Code table dialog: which of the eleven code tables translates the
// ECRs' texts.
#pragma once

#include "tillserver/ui/SrvDialog.h"

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

class TfmLangSel : public TSrvDialog {
    Q_OBJECT
public:
    // current: the table's number, 1..11.
    explicit TfmLangSel(int current, QWidget* parent = nullptr);

    // Shown modally; true (and `table` changed) only when another table than
    // the current one was chosen.
    static bool Execute(int& table, QWidget* parent = nullptr);

    int Table() const { return table_; }

    QLabel* lblCurrLng;
    QGroupBox* gbAll;
    QListWidget* lbAllLangs;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnCancel;

private:
    void BitBtnOKClick();

    int table_;
};
