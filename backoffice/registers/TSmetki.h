// The account types form: every type in one editable grid, the type's
// discount table in a memo beside it, all changes in the form's transaction,
// which OK commits and Cancel rolls back. New accounts take their type's
// values; the card service reads the limits and discounts at every payment.
#pragma once

#include "backoffice/registers/FormParts.h"
#include "common/ui/db/DBCtrls.h"
#include "common/ui/db/DBGrid.h"
#include "common/ui/db/DBNavigator.h"
#include "common/ui/db/DataSetModel.h"
#include "platform/IBDataSet.h"

class QPushButton;

class TfmTSmetki : public backoffice::TPostingForm {
    Q_OBJECT
public:
    // "Няма връзка с база данни..." when the database is not connected.
    static void Execute(TIBDatabase& db, QWidget* parent = nullptr);

    explicit TfmTSmetki(TIBDatabase& db, QWidget* parent = nullptr);

    TIBDataSet idsAccTypes{&Transaction};
    TDataSetModel Model;
    TDBGrid* grdAccTypes;
    TDBMemo* memDiscountTable;
    TDBNavigator* navAccTypes;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // A title click: the types ordered by the column's field while browsing,
    // the same type current again.
    void SortByColumn(int column);
};
