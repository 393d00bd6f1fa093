// Base of tillserver's dialogs: the application title as caption when shown,
// F1 opens the help at the dialog's section, Enter as in TDialog.
#pragma once

#include "common/ui/Dialog.h"

#include <initializer_list>

class QHBoxLayout;
class QPushButton;

class TSrvDialog : public TDialog {
    Q_OBJECT
public:
    explicit TSrvDialog(int helpContext, QWidget* parent = nullptr);

protected:
    // The buttons at the right of a row, in order.
    static QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons);

    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    int helpContext_;
};
