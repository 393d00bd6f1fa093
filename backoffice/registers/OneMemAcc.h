// The new account form: a new account with its opening document, its
// holder (with photo) and optionally a free card, in one transaction. The
// account's settings start from the chosen type; its number is proposed as
// the first free one.
#pragma once

#include "backoffice/registers/NewAccount.h"
#include "backoffice/ui/DBJpgImg.h"
#include "common/ui/db/DBCtrls.h"
#include "common/ui/db/DBForm.h"
#include "platform/IBDataSet.h"

#include <cstdint>

class QLineEdit;
class QPushButton;

class TfmOneMemAcc : public TDBForm {
    Q_OBJECT
public:
    // The new AccID, 0 when nothing was created (and after the error
    // "В системата не са дефинирани типове сметки!" without types). The free
    // number is sought from startNo up (at least 1).
    static std::int64_t Execute(TIBDatabase& db, std::int64_t startNo, QWidget* parent = nullptr);

    explicit TfmOneMemAcc(TIBDatabase& db, QWidget* parent = nullptr);

    TIBDataSet qrAccTypes{&Transaction};
    // Group " Сметка ".
    TDBLookupCombo* rxdblcbAccType;
    QLineEdit* eAccId;
    TDateEdit* deExpDate;
    QLineEdit *eLA, *eOverdraft, *eHolds, *eLimTr, *eLimDay, *eLimWeek;
    QLineEdit *eSaldo, *eAvailable, *eSTicket, *eBlock; // shown only
    // Group " Титуляр ".
    QLineEdit *eName, *eTel, *ePassNo, *eIzdaden, *eKomentar, *eCard;
    TDateEdit* deNaData;
    TDBJPGImage* AbonPicture;
    QPushButton* btnChooseCard;
    QPushButton* btnLoadPhoto;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // The chosen type's values into the fields.
    void TypeSelected();
    // Saldo + credit - minimum of the fields, empty when one is no amount.
    void UpdateAvailable();
    void ChooseCard();
    void LoadPhoto();
    // What the fields hold, as the save takes it.
    backoffice::TNewAccount Values() const;
    // The fields as the values give them (what a lost connection kept).
    void Fill(const backoffice::TNewAccount& values);
    // Validates and saves; the form stays open unless the save succeeds.
    // A lost connection keeps what was typed for the next form.
    void OkRequested() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
};
