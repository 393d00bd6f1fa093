#include "backoffice/registers/OneMemAcc.h"

#include "backoffice/BackOffice.h"
#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "backoffice/registers/CardChange.h"
#include "backoffice/registers/FormParts.h"
#include "backoffice/ui/DBJpgImg.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/WindowSettings.h"
#include "common/ui/db/DBControls.h"
#include "platform/CodePage.h"
#include "platform/Currency.h"
#include "platform/NumText.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

using backoffice::U;

namespace {

std::string Text(const QLineEdit* edit) {
    return FromQString(edit->text());
}

// What was typed into a new account that a lost connection kept from being
// saved, filled in again when the form opens next.
std::optional<backoffice::TNewAccount>& KeptNewAccount() {
    static std::optional<backoffice::TNewAccount> kept;
    return kept;
}

} // namespace

std::int64_t TfmOneMemAcc::Execute(TIBDatabase& db, std::int64_t startNo, QWidget* parent) {
    TfmOneMemAcc form(db, parent);
    std::int64_t created = 0;
    try {
        form.Transaction.StartTransaction();
        form.qrAccTypes.Open();
        if (form.qrAccTypes.IsEmpty()) {
            ShowMsgDlg(Ansi("В системата не са дефинирани типове сметки!"), mtError, MBB_OK);
            return 0;
        }
        form.rxdblcbAccType->Choose(0);
        // The holder's fields take as many characters as their columns hold.
        TIBSQL sizes(form.Transaction);
        sizes.SetSQL(
            "SELECT m.Name, m.Tel, m.PassNo, m.Komentar FROM Members m WHERE m.AccID = 0;");
        sizes.Prepare();
        QLineEdit* edits[] = {form.eName, form.eTel, form.ePassNo, form.eKomentar};
        for (std::size_t i = 0; i < std::size(edits); ++i)
            edits[i]->setMaxLength(sizes.Fields(i).Size());
        form.eAccId->setText(QString::number(backoffice::FirstFreeNumber(
            form.Transaction, "Accounts", "AccID", std::max<std::int64_t>(startNo, 1))));
        if (KeptNewAccount()) {
            form.Fill(*KeptNewAccount());
            ShowMsgDlg(Ansi("Въведеното, което не беше записано при прекъсването на връзката, е попълнено отново.\r\n"
                            "Проверете го и го запишете с OK."),
                       mtInformation, MBB_OK);
        }
        if (form.exec() == QDialog::Accepted) created = StrToInt64Def(Text(form.eAccId), 0);
    } catch (...) {
        if (form.Transaction.InTransaction()) form.Transaction.Rollback();
        return 0;
    }
    backoffice::EndTransaction(form.Transaction);
    return created;
}

TfmOneMemAcc::TfmOneMemAcc(TIBDatabase& db, QWidget* parent)
    : TDBForm(db, kTpbReadCommitted, parent) {
    setWindowTitle(U("Нова сметка и титуляр"));
    qrAccTypes.Name = "qrAccTypes";
    qrAccTypes.SelectSQL = "select * from AccTypes order by TypeID";

    auto edit = [this](bool readOnly = false) {
        auto* e = new QLineEdit(this);
        e->setReadOnly(readOnly);
        return e;
    };
    rxdblcbAccType = new TDBLookupCombo(this);
    rxdblcbAccType->SetListSource(&qrAccTypes, "TYPEID", "ACCNAME");
    connect(rxdblcbAccType, &TDBLookupCombo::Changed, this, &TfmOneMemAcc::TypeSelected);
    eAccId = edit();
    eAccId->setMaxLength(15);
    deExpDate = new TDateEdit(this);
    deExpDate->DialogTitle = U("Изберете дата");
    eLA = edit();
    eOverdraft = edit();
    eHolds = edit();
    eLimTr = edit();
    eLimDay = edit();
    eLimWeek = edit();
    eSaldo = edit(true);
    eAvailable = edit(true);
    eSTicket = edit(true);
    eBlock = edit(true);
    eBlock->setText(QStringLiteral("0"));
    connect(eOverdraft, &QLineEdit::textChanged, this, &TfmOneMemAcc::UpdateAvailable);
    connect(eHolds, &QLineEdit::textChanged, this, &TfmOneMemAcc::UpdateAvailable);

    eName = edit();
    eTel = edit();
    ePassNo = edit();
    eIzdaden = edit();
    deNaData = new TDateEdit(this);
    deNaData->DialogTitle = U("Изберете дата");
    eKomentar = edit();
    eCard = edit(true);
    btnChooseCard = new QPushButton(U("&Избери"), this);
    connect(btnChooseCard, &QPushButton::clicked, this,
            Guarded("TfmOneMemAcc.ChooseCard", this, &TfmOneMemAcc::ChooseCard));
    AbonPicture = new TDBJPGImage(this, kPhotoWidth, kPhotoHeight);
    btnLoadPhoto = new QPushButton(U("&Зареждане от файл"), this);
    connect(btnLoadPhoto, &QPushButton::clicked, this,
            Guarded("TfmOneMemAcc.LoadPhoto", this, &TfmOneMemAcc::LoadPhoto));

    auto* account = new QGroupBox(U(" Сметка "), this);
    auto* accountForm = new QFormLayout(account);
    accountForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    accountForm->addRow(U("&Тип:"), rxdblcbAccType);
    accountForm->addRow(U("Номер:"), eAccId);
    accountForm->addRow(U("Валидна до:"), deExpDate);
    accountForm->addRow(U("Ниво на Отор.:"), eLA);
    accountForm->addRow(U("Кредит:"), eOverdraft);
    accountForm->addRow(U("Мин. Нал.:"), eHolds);
    accountForm->addRow(U("Лимит Тр.:"), eLimTr);
    accountForm->addRow(U("Дневен лимит:"), eLimDay);
    accountForm->addRow(U("Седмичен лимит:"), eLimWeek);
    accountForm->addRow(U("Салдо:"), eSaldo);
    accountForm->addRow(U("Наличност:"), eAvailable);
    accountForm->addRow(U("Купон:"), eSTicket);
    accountForm->addRow(U("Блокировка:"), eBlock);

    auto* holder = new QGroupBox(U(" Титуляр "), this);
    auto* holderForm = new QFormLayout;
    holderForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    holderForm->addRow(U("Име:"), eName);
    holderForm->addRow(U("Телефон:"), eTel);
    holderForm->addRow(U("Лична карта No:"), ePassNo);
    holderForm->addRow(U("Издадена от МВР:"), eIzdaden);
    holderForm->addRow(U("Валидна до:"), deNaData);
    holderForm->addRow(U("Допълнителен текст:"), eKomentar);
    auto* card = new QHBoxLayout;
    card->addWidget(eCard, 1);
    card->addWidget(btnChooseCard);
    holderForm->addRow(U("Карта:"), card);
    auto* photo = new QVBoxLayout;
    photo->addWidget(backoffice::FramedPhoto(holder, AbonPicture));
    photo->addWidget(btnLoadPhoto);
    photo->addStretch();
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->addLayout(holderForm, 1);
    holderLayout->addLayout(photo);

    QHBoxLayout* buttons = backoffice::OkCancelRow(this, nullptr, btnOK, btnCancel);
    auto* groups = new QHBoxLayout;
    groups->addWidget(account);
    groups->addWidget(holder, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttons);
    KeepWindowSize(this, "TfmOneMemAcc", QSize(940, 470));
}

void TfmOneMemAcc::showEvent(QShowEvent* e) {
    TDBForm::showEvent(e);
    eAccId->setFocus();
}

void TfmOneMemAcc::TypeSelected() {
    const TFieldValue key = rxdblcbAccType->KeyValue();
    if (key.IsNull() || !qrAccTypes.Locate("TypeID", key.AsString(), 0)) return;
    auto amount = [this](QLineEdit* e, const char* field) {
        std::string text;
        backoffice::AmountText(qrAccTypes.FieldByName(field), text);
        e->setText(ToQString(text));
    };
    amount(eSaldo, "Saldo");
    amount(eOverdraft, "OverDraft");
    amount(eHolds, "Holds");
    amount(eLimTr, "LimTr");
    amount(eLimDay, "LimDay");
    amount(eLimWeek, "LimWeek");
    amount(eSTicket, "STicket");
    eLA->setText(ToQString(qrAccTypes.FieldByName("LA").AsString()));
    UpdateAvailable();
}

void TfmOneMemAcc::UpdateAvailable() {
    const auto saldo = Currency::Parse(Text(eSaldo)), overdraft = Currency::Parse(Text(eOverdraft)),
               holds = Currency::Parse(Text(eHolds));
    eAvailable->setText(saldo && overdraft && holds
                            ? QString::fromStdString((*saldo + *overdraft - *holds).ToString(2))
                            : QString());
}

void TfmOneMemAcc::ChooseCard() {
    int card = 0;
    RunDataAction(this, [&] { card = TfmCardChange::Execute(Transaction, this); });
    if (card > 0)
        eCard->setText(QString::number(card));
    else
        eCard->clear();
}

void TfmOneMemAcc::LoadPhoto() {
    std::string file;
    if (!ChoosePictureFile(this, QString(), file)) return;
    RunDataAction(this, [&] { AbonPicture->LoadPicture(file); });
}

backoffice::TNewAccount TfmOneMemAcc::Values() const {
    backoffice::TNewAccount a;
    a.AccID = Text(eAccId);
    a.AccType = rxdblcbAccType->KeyValue().AsInteger();
    a.ExpDate = Text(deExpDate);
    a.LA = Text(eLA);
    a.Overdraft = Text(eOverdraft);
    a.Holds = Text(eHolds);
    a.Saldo = Text(eSaldo);
    a.LimTr = Text(eLimTr);
    a.LimDay = Text(eLimDay);
    a.LimWeek = Text(eLimWeek);
    a.Name = Text(eName);
    a.Tel = Text(eTel);
    a.PassNo = Text(ePassNo);
    a.Izdaden = Text(eIzdaden);
    a.NaData = Text(deNaData);
    a.Komentar = Text(eKomentar);
    a.CardID = Text(eCard);
    if (AbonPicture->PhotoPresent()) a.Photo = AbonPicture->Jpeg();
    return a;
}

void TfmOneMemAcc::OkRequested() {
    using backoffice::TNewAccountField;
    const backoffice::TNewAccount values = Values();
    QWidget* field = nullptr;
    switch (backoffice::ValidateNewAccount(values)) {
    case TNewAccountField::None:
        break;
    case TNewAccountField::AccID:
        field = eAccId;
        break;
    case TNewAccountField::NaData:
        field = deNaData;
        break;
    case TNewAccountField::Overdraft:
        field = eOverdraft;
        break;
    case TNewAccountField::Holds:
        field = eHolds;
        break;
    case TNewAccountField::LimTr:
        field = eLimTr;
        break;
    case TNewAccountField::ExpDate:
        field = deExpDate;
        break;
    case TNewAccountField::LA:
        field = eLA;
        break;
    }
    if (field) {
        ShowMsgDlg(Ansi("Невалидна стойност"), mtError, MBB_OK);
        field->setFocus();
        return;
    }
    try {
        backoffice::SaveNewAccount(Transaction, values);
    } catch (const EIBError& e) {
        if (!IsConnectionLost(e)) {
            ShowMsgDlg(ErrorTextForOperator(e), mtError, MBB_OK);
            return;
        }
        // The form cannot connect again; what was typed waits for the next
        // new account form, and the operator is told so.
        WriteLogException("TfmOneMemAcc.OkRequested", e);
        KeptNewAccount() = values;
        ShowMsgDlg(BackOfficeLostConnectionText(e.NoAnswerSeconds(), e.OutcomeUnknown()) +
                       Ansi("\r\nВъведеното е запазено и ще бъде попълнено отново, когато отворите "
                            "нова сметка."),
                   mtError, MBB_OK);
        return;
    } catch (const std::exception& e) {
        ShowMsgDlg(ErrorTextForOperator(e), mtError, MBB_OK);
        return;
    }
    KeptNewAccount().reset();
    accept();
}

void TfmOneMemAcc::Fill(const backoffice::TNewAccount& a) {
    // The type first: it fills the amounts, and what was typed goes over them.
    rxdblcbAccType->SetKeyValue(TFieldValue::FromInt64(a.AccType));
    TypeSelected();
    eAccId->setText(ToQString(a.AccID));
    deExpDate->setText(ToQString(a.ExpDate));
    eLA->setText(ToQString(a.LA));
    eOverdraft->setText(ToQString(a.Overdraft));
    eHolds->setText(ToQString(a.Holds));
    eLimTr->setText(ToQString(a.LimTr));
    eLimDay->setText(ToQString(a.LimDay));
    eLimWeek->setText(ToQString(a.LimWeek));
    eName->setText(ToQString(a.Name));
    eTel->setText(ToQString(a.Tel));
    ePassNo->setText(ToQString(a.PassNo));
    eIzdaden->setText(ToQString(a.Izdaden));
    deNaData->setText(ToQString(a.NaData));
    eKomentar->setText(ToQString(a.Komentar));
    eCard->setText(ToQString(a.CardID));
    AbonPicture->ShowJpeg(a.Photo);
}

void TfmOneMemAcc::reject() {
    // Cancel is the operator's answer to what was kept too, unless the
    // form is closed because the connection went.
    if (!Database.Lost()) KeptNewAccount().reset();
    TDBForm::reject();
}
