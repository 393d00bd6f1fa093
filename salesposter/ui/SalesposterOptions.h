// The options dialog: how a barcode request looks the item up, and whether
// item requests are answered at all.
#pragma once

#include "common/ui/Dialog.h"
#include "salesposter/SlspSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class TfmOptions : public TDialog {
    Q_OBJECT
public:
    explicit TfmOptions(const TSalesposterOptions& options, QWidget* parent = nullptr);

    // Shows the dialog modally; OK takes its values into the options, Cancel
    // leaves them. True after OK.
    static bool Execute(TSalesposterOptions& options, QWidget* parent = nullptr);
    TSalesposterOptions Options() const;

    QLabel* lblSearch;
    QComboBox* cbSearch_BAR_Q_byPlu;
    QCheckBox* cboxAllowItemRequest;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};
