// The account form: one account's type, expiry, authorisation level,
// credit line, minimum and limits, with its balances and its holder (and
// photo) shown read-only, and the way to the account's subscribers.
#pragma once

#include "backoffice/ui/DBJpgImg.h"
#include "common/ui/db/DBCtrls.h"
#include "common/ui/db/DBForm.h"
#include "platform/IBDataSet.h"

#include <cstdint>

class QPushButton;

class TfmEditSmetka : public TDBForm {
    Q_OBJECT
public:
    static void Execute(TIBDatabase& db, std::int64_t accId, QWidget* parent = nullptr);

    explicit TfmEditSmetka(TIBDatabase& db, QWidget* parent = nullptr);

    TIBDataSet dsetSmetka{&Transaction};
    TIBDataSet qrAccTypes{&Transaction};
    TDBLookupCombo* cbAccType;
    TDBDateEdit* deExpDate;
    TDBEdit *eLA, *eOverdraft, *eHolds, *eLimTr, *eLimDay, *eLimWeek;
    TDBText *lPersonID, *lName, *lKomentar, *lAccID, *lSaldo, *lAvailable, *lOborot, *lDiscOborot,
        *lBlock, *lBonusToGive;
    TDBJPGImage* AbonImage;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnAbonati;

    // The chosen type's credit line, minimum, limits and level into the account.
    void AccTypeChanged();
    // Runs the account's subscribers; a pending change stays pending in the
    // form (nothing of the account is written before OK), and the holder is
    // shown as that form left it.
    void ShowSubscribers();
    // Posts and commits; the form stays open when either fails. A lost
    // connection keeps what was typed for the account's next form.
    void OkRequested() override;
    // What an earlier form of the account kept after a lost connection,
    // put into the account again (in edit), with a word to the operator.
    void RestoreKeptEdit(std::int64_t accId);
    // Cancel: what was kept is given up.
    void reject() override;

protected:
    bool FormKeyDown(QKeyEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void KeepEdit();
    void ReadHolderAgain(std::int64_t accId);
    std::int64_t accId_ = 0;
};
