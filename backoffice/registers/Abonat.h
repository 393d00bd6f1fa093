// The subscribers of one account: their personal data and photo, their
// card (changed for a free one or released), and, when opened for the whole
// account, new and deleted subscribers; the holder (member 0) is edited but
// never deleted. Everything runs in the form's transaction, which OK
// commits and Cancel rolls back.
#pragma once

#include "backoffice/registers/FormParts.h"
#include "backoffice/ui/DBJpgImg.h"
#include "common/ui/db/DBCtrls.h"
#include "common/ui/db/DBGrid.h"
#include "common/ui/db/DBNavigator.h"
#include "common/ui/db/DataSetModel.h"
#include "platform/IBDataSet.h"

#include <cstdint>

class QLabel;
class QPushButton;

class TfmAbonat : public backoffice::TPostingForm {
    Q_OBJECT
public:
    // Mode 0: every subscriber of the account AccID = personId div 100; mode
    // 1: only the subscriber personId may be changed. Returns the PersonID of
    // the subscriber current when the form closed; `accepted` (when given)
    // says whether it closed with OK.
    static std::int64_t Execute(TIBDatabase& db, int mode, std::int64_t personId,
                                QWidget* parent = nullptr, bool* accepted = nullptr);

    TfmAbonat(TIBDatabase& db, int mode, std::int64_t personId, QWidget* parent = nullptr);

    TIBDataSet dsetSAbon{&Transaction};
    TDataSetModel Model;
    TDBGrid* grdAbonati;
    TDBNavigator* navAbonati;
    TDBText* lTitulName;
    QLabel* lAccount;
    QLabel* lTypeName;
    TDBText* lAccID;
    TDBEdit *eAccMemID, *eName, *eTel, *ePassNo, *eIzdaden, *eKomentar;
    TDBDateEdit* deNaData;
    QLabel* lCard;
    QPushButton* btnChangeCard;
    QPushButton* btnReleaseCard;
    TDBJPGImage* AbonImage;
    QPushButton* btnLoadPhoto;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void ChangeCard();
    void ReleaseCard();
    void LoadPhoto();
    void LoadPhotoFile(const std::string& fileName);
    // The current subscriber deleted after the question, within the rules.
    void DeleteSubscriber();

protected:
    bool FormKeyDown(QKeyEvent* e) override;

private:
    void RowChanged();
    void ShowCard();
    int CurrentMemID() const;
    // The subscriber number of a new row, -1 when the account is full.
    int FreeMemID();

    std::int64_t accId_;
    int accMemId_;
    int mode_;
    std::string typeName_, titulName_;
    int newMemId_ = 0;
};
