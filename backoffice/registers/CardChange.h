// The free-card chooser: the cards that no subscriber holds, read in the
// caller's transaction, found by number or physical number; OK (or
// Ctrl+Enter) takes the current one.
#pragma once

#include "backoffice/ui/DBLocator.h"
#include "common/ui/db/DBForm.h"
#include "common/ui/db/DBGrid.h"
#include "common/ui/db/DataSetModel.h"
#include "platform/IBDataSet.h"

class QPushButton;

class TfmCardChange : public TDBForm {
    Q_OBJECT
public:
    // The chosen CardID; 0 when the operator chose none, and after the error
    // "Няма свободни карти!" when there is no free card.
    static int Execute(TIBTransaction& transaction, QWidget* parent = nullptr);

    TfmCardChange(TIBTransaction& transaction, QWidget* parent = nullptr);

    TIBDataSet qrCards;
    TDataSetModel Model;
    TDBGrid* grdCards;
    TDBLocator* dblCardID;
    TDBLocator* dblCardNum;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* e) override;
};
