// The accounts register: every account with its type, state, holder and
// comment, filtered by state, sorted by a column, found by number, holder
// or comment. The list itself is read-only: a new account and an account's
// settings go through their own forms, and the list is then reloaded on
// the account they leave.
#pragma once

#include "backoffice/registers/AccountsList.h"
#include "backoffice/ui/DBLocator.h"
#include "common/ui/db/DBForm.h"
#include "common/ui/db/DBGrid.h"
#include "common/ui/db/DBNavigator.h"
#include "common/ui/db/DataSetModel.h"

#include <cstdint>
#include <functional>

class QPushButton;
class QRadioButton;

class TfmListSmetki : public TDBForm {
    Q_OBJECT
public:
    // "Няма връзка с база данни..." when the database is not connected.
    static void Execute(TIBDatabase& db, QWidget* parent = nullptr);

    explicit TfmListSmetki(TIBDatabase& db, QWidget* parent = nullptr);

    backoffice::TAccountsList List{Transaction};
    TIBDataSet& dsetSmetki = List.DataSet;
    TDataSetModel Model;
    TDBGrid* grdSmetki;
    QRadioButton* rbActive;
    QRadioButton* rbNulirani;
    QRadioButton* rbDeleted;
    QRadioButton* rbAll;
    TDBLocator* dblAccID;
    TDBLocator* dblName;
    TDBLocator* dblKomentar;
    TDBNavigator* navSmetki;
    QPushButton* btnPreview;
    QPushButton* btnClose;

    // The filter of the pressed button, and a reload with it.
    void FilterChanged();
    void SortByColumn(int column);
    // Runs the new-account form (from the current account's number, or 1)
    // or the account form, then reloads on the account they leave.
    void NewAccount();
    void EditAccount();
    void Preview();

    // The account the posted reload goes back to; 0 when none is pending.
    std::int64_t PendingReload() const { return backTo_; }

protected:
    bool FormKeyDown(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // The reload after the other forms, queued so that it runs once the
    // action that started them is over (the program's message 1124).
    void PostReload(std::int64_t accId);
    void ReloadPosted();

    std::int64_t backTo_ = 0;
};
