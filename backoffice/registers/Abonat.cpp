#include "backoffice/registers/Abonat.h"

#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "backoffice/registers/CardChange.h"
#include "backoffice/registers/CardTie.h"
#include "backoffice/registers/FormParts.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/WindowSettings.h"
#include "common/ui/db/DBControls.h"
#include "platform/CodePage.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using backoffice::Bound;
using backoffice::U;

namespace {

const char* const kNoCard = "< Няма избрана >";

} // namespace

std::int64_t TfmAbonat::Execute(TIBDatabase& db, int mode, std::int64_t personId, QWidget* parent,
                                bool* accepted) {
    // An exception leaves through the form's end, whose transaction rolls back.
    TfmAbonat form(db, mode, personId, parent);
    if (!form.Transaction.InTransaction()) form.Transaction.StartTransaction();
    form.dsetSAbon.ParamByName("ParAccID").SetInt64(form.accId_);
    // The controls hear of the subscribers once the fields have their formats.
    form.dsetSAbon.DisableControls();
    form.dsetSAbon.Open();
    form.dsetSAbon.EnableControls();
    if (form.dsetSAbon.IsEmpty()) {
        form.lCard->setText(U(kNoCard));
    } else {
        form.typeName_ = form.dsetSAbon.FieldByName("TypeName").AsString();
        form.titulName_ = form.dsetSAbon.FieldByName("TitulName").AsString();
        form.lTypeName->setText(ToQString(form.typeName_));
    }
    if (mode == 1 && !form.dsetSAbon.Locate("AccMemID", std::to_string(form.accMemId_), 0))
        ShowMsg(&form, "Some Error", -1, MB_OK);
    form.Changed = false;
    const bool ok = form.exec() == QDialog::Accepted;
    if (ok)
        form.dsetSAbon.CheckBrowseMode();
    else
        form.dsetSAbon.Cancel();
    std::int64_t result = 0;
    if (!form.dsetSAbon.IsEmpty())
        result = form.dsetSAbon.FieldByName("AccID").AsInt64() * 100 + form.CurrentMemID();
    form.dsetSAbon.Close();
    if (ok)
        form.Transaction.Commit();
    else
        form.Transaction.Rollback();
    if (accepted) *accepted = ok;
    return result;
}

TfmAbonat::TfmAbonat(TIBDatabase& db, int mode, std::int64_t personId, QWidget* parent)
    : TPostingForm(db, parent), accId_(personId / 100), accMemId_(static_cast<int>(personId % 100)),
      mode_(mode) {
    setWindowTitle(U("Абонати към сметка"));
    SetPostedDataSet(&dsetSAbon);
    dsetSAbon.Name = "dsetSAbon";
    dsetSAbon.SelectSQL = "SELECT M.PersonID, M.AccId, M.AccMemId, M.Name, M.Tel, M.PassNo, "
                          "M.NaData, M.Izdaden, M.Komentar, "
                          "M.AbonImage, T.AccName AS TypeName, TL.Name AS TitulName FROM Members M "
                          "INNER JOIN Accounts A ON (M.AccID = "
                          "A.AccID) INNER JOIN AccTypes T ON (A.AccType = T.TypeID) INNER JOIN "
                          "Tituls TL ON (M.AccID = TL.AccID) WHERE "
                          "M.AccID = :ParAccID ORDER BY M.AccMemID";
    dsetSAbon.InsertSQL =
        "INSERT INTO Members(AccID,AccMemID,Name,Tel,PassNo,Izdaden,NaData,Komentar,AbonImage) "
        "VALUES(:AccID,:AccMemID,:Name,:Tel,:PassNo,:Izdaden,:NaData,:Komentar,:AbonImage);";
    // Found by the old numbers, so that renumbering changes this subscriber.
    dsetSAbon.ModifySQL =
        "UPDATE Members SET AccID = :AccID, AccMemID = :AccMemID, Name = :Name, Tel = :Tel, "
        "PassNo = :PassNo, Izdaden = :Izdaden, NaData = :NaData, Komentar = :Komentar, "
        "AbonImage = :AbonImage WHERE AccID = :OLD_AccID AND AccMemID = :OLD_AccMemID";
    dsetSAbon.DeleteSQL = "DELETE FROM Members WHERE AccID = :AccID AND AccMemID = :AccMemID";
    dsetSAbon.RefreshSQL = "SELECT * FROM Members WHERE AccID = :AccID AND AccMemID = :AccMemID";
    // Another workstation's change of a subscriber is never written over.
    dsetSAbon.CheckConcurrentChanges = true;
    dsetSAbon.AfterOpen = [this](TDataSet& ds) {
        ds.FieldByName("AccMemID").DisplayFormat = "00";
        backoffice::LabelFieldsAsTitled(Model);
    };

    dsetSAbon.BeforeInsert = [this](TDataSet& ds) {
        if (mode_ == 1 || ds.RecordCount() > 99) return false;
        newMemId_ = FreeMemID();
        return newMemId_ >= 0;
    };
    dsetSAbon.OnNewRecord = [this](TDataSet& ds) {
        ds.FieldByName("AccID").SetAsInt64(accId_);
        ds.FieldByName("TypeName").SetAsString(typeName_);
        ds.FieldByName("TitulName").SetAsString(titulName_);
        ds.FieldByName("AccMemID").SetAsInteger(newMemId_);
    };
    dsetSAbon.AfterInsert = [this](TDataSet&) {
        Changed = true;
        eAccMemID->setFocus();
    };
    dsetSAbon.BeforeEdit = [this](TDataSet&) { return mode_ != 1 || CurrentMemID() == accMemId_; };
    dsetSAbon.AfterEdit = [this](TDataSet&) { Changed = true; };
    dsetSAbon.AfterDelete = [this](TDataSet&) { Changed = true; };
    // Reopened on the posted subscriber: a new number changes the order.
    dsetSAbon.AfterPost = [this](TDataSet& ds) {
        const std::string memId = ds.FieldByName("AccMemID").AsString();
        ds.DisableControls();
        try {
            ds.Close();
            ds.Open();
            ds.Locate("AccMemID", memId, 0);
        } catch (...) {
            ds.EnableControls();
            throw;
        }
        ds.EnableControls();
    };
    dsetSAbon.AfterScroll = [this](TDataSet&) { RowChanged(); };
    dsetSAbon.AfterCancel = [this](TDataSet&) { RowChanged(); };

    Model.SetColumns({{"AccMemID", "No", 40}, {"Name", U("Име"), 200}});
    Model.SetReadOnly(true);
    Model.SetDataSet(&dsetSAbon);
    grdAbonati = new TDBGrid(this);
    grdAbonati->SetModel(&Model);
    grdAbonati->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdAbonati->setEditTriggers(QAbstractItemView::NoEditTriggers);
    navAbonati = new TDBNavigator(this);
    navAbonati->SetDataSet(&dsetSAbon);
    navAbonati->ConfirmDelete = false;
    navAbonati->BeforeAction = [this](TNavigateBtn b) {
        if (b != nbDelete) return true;
        RunGuarded("TfmAbonat.DeleteSubscriber", [this] { DeleteSubscriber(); });
        return false;
    };

    auto* titul = new QGroupBox(U(" Титуляр "), this);
    lTitulName = Bound<TDBText>(titul, &dsetSAbon, "TitulName");
    auto* titulForm = new QFormLayout(titul);
    titulForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    titulForm->addRow(U("Име:"), lTitulName);
    auto* account = new QGroupBox(U(" Сметка "), this);
    lAccount = new QLabel(QString::number(accId_), account);
    lTypeName = new QLabel(account);
    auto* accountLayout = new QHBoxLayout(account);
    accountLayout->addWidget(lAccount);
    accountLayout->addWidget(lTypeName, 1);

    auto dbEdit = [this](const char* field) { return Bound<TDBEdit>(this, &dsetSAbon, field); };
    lAccID = Bound<TDBText>(this, &dsetSAbon, "AccID");
    eAccMemID = dbEdit("AccMemID");
    eAccMemID->MaxLength = 2;
    eAccMemID->setMaximumWidth(40);
    eName = dbEdit("Name");
    eTel = dbEdit("Tel");
    ePassNo = dbEdit("PassNo");
    eIzdaden = dbEdit("Izdaden");
    deNaData = Bound<TDBDateEdit>(this, &dsetSAbon, "NaData");
    deNaData->SetFourDigitYear(true);
    eKomentar = dbEdit("Komentar");
    lCard = new QLabel(U(kNoCard), this);
    lCard->setFrameShape(QFrame::StyledPanel);
    btnChangeCard = new QPushButton(U("&Смени"), this);
    btnReleaseCard = new QPushButton(U("&Освободи"), this);
    connect(btnChangeCard, &QPushButton::clicked, this,
            Guarded("TfmAbonat.ChangeCard", this, &TfmAbonat::ChangeCard));
    connect(btnReleaseCard, &QPushButton::clicked, this,
            Guarded("TfmAbonat.ReleaseCard", this, &TfmAbonat::ReleaseCard));
    AbonImage = Bound<TDBJPGImage>(this, &dsetSAbon, "AbonImage", kPhotoWidth, kPhotoHeight);
    btnLoadPhoto = new QPushButton(U("&Зареждане от файл"), this);
    connect(btnLoadPhoto, &QPushButton::clicked, this,
            Guarded("TfmAbonat.LoadPhoto", this, &TfmAbonat::LoadPhoto));

    auto* subscriber = new QGroupBox(U(" Абонат "), this);
    auto* number = new QHBoxLayout;
    number->addWidget(lAccID);
    number->addWidget(new QLabel(QStringLiteral("-"), subscriber));
    number->addWidget(eAccMemID);
    number->addStretch();
    auto* card = new QHBoxLayout;
    card->addWidget(lCard, 1);
    card->addWidget(btnChangeCard);
    card->addWidget(btnReleaseCard);
    auto* subscriberForm = new QFormLayout;
    subscriberForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    subscriberForm->addRow(U("Абонатен Номер:"), number);
    subscriberForm->addRow(U("Име:"), eName);
    subscriberForm->addRow(U("Телефон:"), eTel);
    subscriberForm->addRow(U("Лична карта No:"), ePassNo);
    subscriberForm->addRow(U("Издадена от МВР:"), eIzdaden);
    subscriberForm->addRow(U("Валидност:"), deNaData);
    subscriberForm->addRow(U("Допълнителен текст:"), eKomentar);
    subscriberForm->addRow(U("Карта:"), card);
    auto* photo = new QVBoxLayout;
    photo->addWidget(backoffice::FramedPhoto(subscriber, AbonImage));
    photo->addWidget(btnLoadPhoto);
    photo->addStretch();
    auto* subscriberLayout = new QHBoxLayout(subscriber);
    subscriberLayout->addLayout(subscriberForm, 1);
    subscriberLayout->addLayout(photo);

    auto* left = new QVBoxLayout;
    left->addWidget(grdAbonati, 1);
    left->addWidget(navAbonati);
    auto* heads = new QHBoxLayout;
    heads->addWidget(titul, 1);
    heads->addWidget(account, 1);
    auto* right = new QVBoxLayout;
    right->addLayout(heads);
    right->addWidget(subscriber, 1);
    QHBoxLayout* buttons = backoffice::OkCancelRow(this, nullptr, btnOK, btnCancel);
    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    KeepWindowSize(this, "TfmAbonat", QSize(860, 480));
}

int TfmAbonat::CurrentMemID() const {
    if (!dsetSAbon.Active() || dsetSAbon.IsEmpty()) return -1;
    return dsetSAbon.FieldByName("AccMemID").AsInteger();
}

int TfmAbonat::FreeMemID() {
    const std::int64_t first = accId_ * 100;
    const std::int64_t free =
        backoffice::FirstFreeNumber(Transaction, "Members", "PersonID", first);
    return free < first + 100 ? static_cast<int>(free % 100) : -1;
}

void TfmAbonat::RowChanged() {
    const int memId = CurrentMemID();
    const bool inserting = dsetSAbon.State() == TDataSetState::dsInsert;
    eAccMemID->SetControlReadOnly(memId == 0 && !inserting);
    const bool own = mode_ == 0 || memId == accMemId_;
    for (QPushButton* b : {btnChangeCard, btnReleaseCard, btnLoadPhoto})
        b->setEnabled(own);
    ShowCard();
}

void TfmAbonat::ShowCard() {
    int card = 0;
    if (dsetSAbon.Active() && !dsetSAbon.IsEmpty() &&
        dsetSAbon.State() != TDataSetState::dsInsert) {
        RunDataAction(this, [&] {
            card = backoffice::CardOf(Transaction, accId_,
                                      dsetSAbon.FieldByName("AccMemID").OldValue().AsInteger());
        });
    }
    lCard->setText(card ? QString::number(card) : U(kNoCard));
}

void TfmAbonat::ChangeCard() {
    if (!dsetSAbon.Active() || dsetSAbon.IsEmpty()) return;
    int card = 0;
    RunDataAction(this, [&] { card = TfmCardChange::Execute(Transaction, this); });
    if (card == 0) return;
    bool posted = false;
    if (!RunDataAction(this, [&] { posted = dsetSAbon.CheckBrowseMode(); }) || !posted) return;
    try {
        backoffice::ChangeCard(Transaction, accId_, CurrentMemID(), card);
        Changed = true;
    } catch (const std::exception& e) {
        ShowMsgDlg(ErrorTextForOperator(e), mtError, MBB_OK);
    }
    ShowCard();
}

void TfmAbonat::ReleaseCard() {
    if (lCard->text() == U(kNoCard) || !dsetSAbon.Active() || dsetSAbon.IsEmpty()) return;
    const std::string question = Ansi("Освобождаване на карта ") + FromQString(lCard->text()) +
                                 Ansi(" на абонат ") + dsetSAbon.FieldByName("Name").AsString() +
                                 "?";
    if (ShowMsgDlg(question, mtConfirmation, MBB_YES | MBB_NO) != IDYES) return;
    try {
        backoffice::ReleaseCard(Transaction, accId_,
                                dsetSAbon.FieldByName("AccMemID").OldValue().AsInteger());
        Changed = true;
    } catch (const std::exception& e) {
        ShowMsgDlg(ErrorTextForOperator(e), mtError, MBB_OK);
    }
    ShowCard();
}

void TfmAbonat::LoadPhoto() {
    std::string file;
    if (ChoosePictureFile(this, U("Зареждане на снимка"), file)) LoadPhotoFile(file);
}

void TfmAbonat::LoadPhotoFile(const std::string& fileName) {
    bool editing = false;
    if (!RunDataAction(this, [&] { editing = dsetSAbon.Edit(); }) || !editing) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool loaded = RunDataAction(this, [&] { AbonImage->LoadPicture(fileName); });
    QApplication::restoreOverrideCursor();
    if (loaded) Changed = true;
}

void TfmAbonat::DeleteSubscriber() {
    if (!dsetSAbon.Active() || dsetSAbon.IsEmpty()) return;
    bool posted = false;
    if (!RunDataAction(this, [&] { posted = dsetSAbon.CheckBrowseMode(); }) || !posted ||
        dsetSAbon.IsEmpty())
        return;
    const int memId = CurrentMemID();
    if (memId == 0 || (mode_ == 1 && memId != accMemId_)) return;
    const std::string question = Ansi("Изтриване на абонат?\r\nНомер: ") + std::to_string(memId) +
                                 Ansi("\r\nИме: ") + dsetSAbon.FieldByName("Name").AsString();
    if (!ConfirmDataLoss(question)) return;
    RunDataAction(this, [&] { dsetSAbon.Delete(); });
}

bool TfmAbonat::FormKeyDown(QKeyEvent* e) {
    const bool ctrl = e->modifiers() == Qt::ControlModifier;
    if (e->key() == Qt::Key_Insert && e->modifiers() == Qt::NoModifier && dsetSAbon.Active()) {
        eAccMemID->setFocus();
        RunDataAction(this, [&] { dsetSAbon.Insert(); });
        return true;
    }
    if (e->key() == Qt::Key_Delete && ctrl) {
        DeleteSubscriber();
        return true;
    }
    return TPostingForm::FormKeyDown(e);
}
