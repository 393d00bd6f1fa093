// The group balance update: each account's own coupon amount and kind of
// update ("Добави" adds it to the balance, "Установи" sets the balance to
// it), edited in a grid by account type, then applied to every account of
// the chosen type (or of all types) with a document 16 for each change.
//
// The grid's edits are held by the form and written in one short
// transaction at OK or when the update starts, so the accounts stay free
// for the card service's payments while the operator edits.
#pragma once

#include "backoffice/operations/MoneyOps.h"
#include "backoffice/registers/FormParts.h"
#include "common/ui/db/DBGrid.h"
#include "common/ui/db/DataSetModel.h"
#include "platform/IBDataSet.h"

#include <map>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The grid's accounts: a posted edit of the coupon or the kind is held here,
// not written, and shows again when the rows are read anew.
class TCouponDataSet : public TIBDataSet {
public:
    using TIBDataSet::TIBDataSet;

    struct THeld {
        TFieldValue AccSTicket, AddSTicket;
        TFieldValue Stored; // AccSTicket as the database holds it
    };
    const std::map<std::int64_t, THeld>& Held() const { return held_; }
    // The held edits as written: AccID → coupon and kind.
    std::map<std::int64_t, backoffice::TCouponEdit> Edits() const;
    void ForgetHeld() { held_.clear(); }

protected:
    void InternalOpen(std::vector<TColumn>& columns, std::vector<TRow>& rows) override;
    void InternalPost(bool inserting, const TRow& row, const TRow& old) override;
    bool CanWrite(TWrite kind) const override { return kind == TWrite::Modify; }

private:
    std::map<std::int64_t, THeld> held_;
    int accId_ = -1, ticket_ = -1, kind_ = -1; // the columns
};

// The "Операция" cell: a pick list of "Добави" and "Установи" that takes a
// text by its first letter.
class TOperationDelegate : public TPickListDelegate {
    Q_OBJECT
public:
    using TPickListDelegate::TPickListDelegate;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    // The pick-list text a typed text stands for; empty when it stands for none.
    static QString OperationOf(const QString& typed);
};

// The accounts' grid: the "Операция" cell shows "Добави" for 'Y' and
// "Установи" for any other value (nothing for NULL).
class TCouponModel : public TDataSetModel {
    Q_OBJECT
public:
    using TDataSetModel::TDataSetModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

class TfmMultipleIOMoney : public backoffice::TPostingForm {
    Q_OBJECT
public:
    static void Execute(TIBDatabase& db, QWidget* parent = nullptr);

    TfmMultipleIOMoney(TIBDatabase& db, QWidget* parent);
    ~TfmMultipleIOMoney() override;

    // Fills the tree of types (its own short transaction) and opens the grid for all types.
    void Open();

    QTreeWidget* tvTypes;
    TCouponDataSet dsAccs;
    TCouponModel model;
    TDBGrid* grid;
    QLabel* lblSummary;
    QMenu *mnuOperations, *pmOperations;
    QAction *miNulCoupon, *miUpdate, *miInCoupon, *miSetCoupon;
    QAction *pmNulCoupon, *pmUpdate, *pmInCoupon, *pmSetCoupon;
    QPushButton *btnOK, *btnCancel;

    // The chosen node's type (0: all) and name.
    int CurrentType() const;
    QString CurrentTypeName() const;

    void OkRequested() override;
    // The update of the chosen type's balances.
    void UpdateClick();

private:
    void TypeChanged();
    void OpenSummary();
    // Posts a pending edit and writes the held edits; false (shown) when refused.
    bool SaveEdits();
};
