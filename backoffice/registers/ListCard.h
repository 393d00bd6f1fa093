// The cards register: every card (or the free ones) in an editable grid,
// blocking and unblocking, deletion with a stronger question for a card in
// use, all in the form's transaction, which OK commits and Cancel rolls
// back; a printable list.
#pragma once

#include "backoffice/registers/FormParts.h"
#include "backoffice/ui/DBLocator.h"
#include "common/ui/db/DBGrid.h"
#include "common/ui/db/DBNavigator.h"
#include "common/ui/db/DataSetModel.h"
#include "platform/IBDataSet.h"

class QPushButton;
class QToolButton;

class TfmListCard : public backoffice::TPostingForm {
    Q_OBJECT
public:
    // "Няма връзка с база данни..." when the database is not connected.
    static void Execute(TIBDatabase& db, QWidget* parent = nullptr);

    explicit TfmListCard(TIBDatabase& db, QWidget* parent = nullptr);

    TIBDataSet idsCards{&Transaction};
    TDataSetModel Model;
    TDBGrid* grdCards;
    QToolButton* btnAllCards;
    QToolButton* btnFreeCards;
    QToolButton* btnBlock;
    QToolButton* btnUnblock;
    TDBLocator* dblCardNum;
    TDBLocator* dblCardID;
    QPushButton* btnPreview;
    TDBNavigator* navCards;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // The filter buttons: all cards or only the free ones.
    void ShowCards(bool freeOnly);
    // Block 101 or 0 for the current card, after the question.
    void SetBlock(bool block);
    // A title click: the list ordered by the column's field, the same card current.
    void SortByColumn(int column);
    void Preview();

protected:
    bool FormKeyDown(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
};
