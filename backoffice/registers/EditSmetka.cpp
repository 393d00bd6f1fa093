#include "backoffice/registers/EditSmetka.h"

#include "backoffice/BoMsg.h"
#include "backoffice/registers/Abonat.h"
#include "backoffice/registers/FormParts.h"
#include "common/ui/db/DBControls.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

using backoffice::Bound;
using backoffice::U;

namespace {

const char* const kZeroEmpty[] = {"Available", "Saldo", "Oborot", "BonusToGive", "DiscOborot",
                                  "DiscGiven", "LimTr", "LimDay", "LimWeek"};
const char* const kTwoDecimals[] = {"Overdraft", "Holds", "AccSTicket"};

} // namespace

void TfmEditSmetka::Execute(TIBDatabase& db, std::int64_t accId, QWidget* parent) {
    // An exception leaves through the form's end, whose transaction rolls back.
    TfmEditSmetka form(db, parent);
    form.Transaction.StartTransaction();
    form.dsetSmetka.ParamByName("ParAccID").SetInt64(accId);
    // The controls hear of the account once its fields have their formats.
    form.dsetSmetka.DisableControls();
    form.dsetSmetka.Open();
    form.dsetSmetka.EnableControls();
    form.qrAccTypes.Open();
    form.exec();
    form.dsetSmetka.Close();
    form.qrAccTypes.Close();
    if (form.Transaction.InTransaction()) form.Transaction.Rollback();
}

TfmEditSmetka::TfmEditSmetka(TIBDatabase& db, QWidget* parent)
    : TDBForm(db, kTpbReadCommitted, parent) {
    setWindowTitle(U("Редакция на Сметка"));
    dsetSmetka.Name = "dsetSmetka";
    dsetSmetka.SelectSQL =
        "SELECT * FROM Accounts A JOIN Tituls T on A.AccID = T.AccID WHERE A.AccID = :ParAccID;";
    dsetSmetka.ModifySQL =
        "UPDATE Accounts SET AccType = :AccType, OverDraft = :OverDraft, Holds = :Holds, "
        "LimTr=:LimTr, LimDay=:LimDay, LimWeek = :LimWeek, ExpDate = :ExpDate, LA = :LA WHERE "
        "AccID = :OLD_AccID;";
    dsetSmetka.AfterOpen = [](TDataSet& ds) {
        for (const char* name : kZeroEmpty)
            if (TField* f = ds.FindField(name)) f->DisplayFormat = "0.00;;;";
        for (const char* name : kTwoDecimals)
            if (TField* f = ds.FindField(name)) f->DisplayFormat = "0.00";
    };
    qrAccTypes.Name = "qrAccTypes";
    qrAccTypes.SelectSQL = "select * from AccTypes order by TypeID";

    cbAccType = new TDBLookupCombo(this);
    cbAccType->SetListSource(&qrAccTypes, "TypeID", "AccName");
    cbAccType->SetDataSet(&dsetSmetka);
    cbAccType->SetDataField("AccType");
    connect(cbAccType, &TDBLookupCombo::Changed, this, &TfmEditSmetka::AccTypeChanged);
    deExpDate = Bound<TDBDateEdit>(this, &dsetSmetka, "ExpDate");
    deExpDate->DialogTitle = U("Изберете дата");
    auto dbEdit = [this](const char* field) { return Bound<TDBEdit>(this, &dsetSmetka, field); };
    eLA = dbEdit("LA");
    eOverdraft = dbEdit("Overdraft");
    eHolds = dbEdit("Holds");
    eLimTr = dbEdit("LimTr");
    eLimDay = dbEdit("LimDay");
    eLimWeek = dbEdit("LimWeek");
    auto dbText = [this](const char* field) {
        auto* t = Bound<TDBText>(this, &dsetSmetka, field);
        t->setFrameShape(QFrame::StyledPanel);
        t->setMinimumWidth(110);
        return t;
    };
    lPersonID = dbText("PersonID");
    lName = dbText("Name");
    lKomentar = dbText("Komentar");
    lAccID = dbText("AccID");
    lSaldo = dbText("Saldo");
    lAvailable = dbText("Available");
    lOborot = dbText("Oborot");
    lDiscOborot = dbText("DiscOborot");
    lBlock = dbText("Block");
    lBonusToGive = dbText("BonusToGive");
    AbonImage = Bound<TDBJPGImage>(this, &dsetSmetka, "AbonImage", kPhotoWidth, kPhotoHeight);

    auto* editable = new QGroupBox(this);
    auto* editForm = new QFormLayout(editable);
    editForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    editForm->addRow(U("Тип:"), cbAccType);
    editForm->addRow(U("Валидна до:"), deExpDate);
    editForm->addRow(U("Ниво на Отор.:"), eLA);
    editForm->addRow(U("Кредит:"), eOverdraft);
    editForm->addRow(U("Мин. Налични:"), eHolds);
    editForm->addRow(U("Лимит Тр.:"), eLimTr);
    editForm->addRow(U("Лимит Ден:"), eLimDay);
    editForm->addRow(U("Лимит Седм.:"), eLimWeek);

    auto* shown = new QGroupBox(U(" Данни за сметката и титуляра: "), this);
    auto* shownForm = new QFormLayout;
    shownForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    shownForm->addRow(U("Номер на титуляра:"), lPersonID);
    shownForm->addRow(U("Име:"), lName);
    shownForm->addRow(U("Коментар:"), lKomentar);
    shownForm->addRow(U("Номер на сметката:"), lAccID);
    shownForm->addRow(U("Салдо:"), lSaldo);
    shownForm->addRow(U("Наличност:"), lAvailable);
    shownForm->addRow(U("Оборот:"), lOborot);
    shownForm->addRow(U("Оборот Отст.:"), lDiscOborot);
    shownForm->addRow(U("Блокировка:"), lBlock);
    shownForm->addRow(U("Бонус остат.:"), lBonusToGive);
    auto* shownLayout = new QHBoxLayout(shown);
    shownLayout->addLayout(shownForm, 1);
    shownLayout->addWidget(backoffice::FramedPhoto(shown, AbonImage), 0, Qt::AlignTop);

    btnAbonati = new QPushButton(U("&Абонати към сметката"), this);

    connect(btnAbonati, &QPushButton::clicked, this,
            Guarded("TfmEditSmetka.ShowSubscribers", this, &TfmEditSmetka::ShowSubscribers));
    QHBoxLayout* buttons =
        backoffice::OkCancelRow(this, btnAbonati, btnOK, btnCancel, "&OK", "&Cancel");
    auto* groups = new QHBoxLayout;
    groups->addWidget(editable);
    groups->addWidget(shown, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttons);
}

void TfmEditSmetka::AccTypeChanged() {
    const TFieldValue key = cbAccType->KeyValue();
    if (key.IsNull() || !dsetSmetka.Editing() || !qrAccTypes.Locate("TypeID", key.AsString(), 0))
        return;
    RunDataAction(this, [&] {
        auto copy = [this](const char* to, const char* from) {
            dsetSmetka.FieldByName(to).SetValue(qrAccTypes.FieldByName(from).Value());
        };
        copy("OverDraft", "OverDraft");
        dsetSmetka.FieldByName("Holds").SetAsCurrency(qrAccTypes.FieldByName("Holds").AsCurrency());
        copy("LimTr", "LimTr");
        copy("LimDay", "LimDay");
        copy("LimWeek", "LimWeek");
        copy("LA", "LA");
        // A new account also starts from the type's balance.
        if (dsetSmetka.State() == TDataSetState::dsInsert) copy("Saldo", "Saldo");
    });
}

void TfmEditSmetka::ShowSubscribers() {
    const bool wasEditing = dsetSmetka.Editing();
    bool posted = false;
    if (!RunDataAction(this, [&] { posted = dsetSmetka.CheckBrowseMode(); }) || !posted ||
        dsetSmetka.IsEmpty())
        return;
    const std::int64_t accId = dsetSmetka.FieldByName("AccID").AsInt64();
    bool accepted = false;
    RunDataAction(this, [&] { TfmAbonat::Execute(Database, 0, accId * 100, this, &accepted); });
    if (!accepted) return;
    RunDataAction(this, [&] {
        dsetSmetka.Close();
        dsetSmetka.Open();
        if (wasEditing) dsetSmetka.Edit();
    });
}

void TfmEditSmetka::OkRequested() {
    CommitEditors();
    const bool done = RunDataAction(this, [&] {
        if (dsetSmetka.CheckBrowseMode()) Transaction.Commit();
    });
    if (done && !Transaction.InTransaction()) accept();
}

bool TfmEditSmetka::FormKeyDown(QKeyEvent* e) {
    if (e->key() == Qt::Key_F2 && e->modifiers() == Qt::NoModifier) {
        ShowSubscribers();
        return true;
    }
    return TDBForm::FormKeyDown(e);
}

void TfmEditSmetka::hideEvent(QHideEvent* e) {
    qrAccTypes.Close();
    TDBForm::hideEvent(e);
}
