// The print settings dialog "Настройки": what is printed (orders, bills)
// and how (the item code, the quantity in double width). Its OK (also
// Ctrl+Enter) asks the unprinted question for the new print mode before the
// four flags are written back (orderprinter/Unprinted.h); Cancel on the
// question keeps the dialog open.
#pragma once

#include "common/ui/Dialog.h"
#include "orderprinter/OPrnSettings.h"

#include <string>

class QCheckBox;
class QGroupBox;
class QPushButton;
class TIBDatabase;

class TfmSettings : public TDialog {
    Q_OBJECT
public:
    // db: for the question (without a connection nothing is counted).
    TfmSettings(TIBDatabase& db, TOPrnSettings& record, const std::string& title,
                QWidget* parent = nullptr);

    // Shows the dialog; true when OK wrote the flags back.
    static bool Execute(TIBDatabase& db, TOPrnSettings& record, const std::string& title,
                        QWidget* parent = nullptr);

    void OkClick();

    QGroupBox* gbMode;
    QCheckBox* cbOrders;
    QCheckBox* cbBills;
    QGroupBox* gbFormat;
    QCheckBox* cbCode;
    QCheckBox* cbDoubleQty;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    TIBDatabase& db_;
    TOPrnSettings& record_;
};
