#include "backoffice/registers/EditSmetka.h"

#include "backoffice/BackOffice.h"
#include "backoffice/BoMsg.h"
#include "backoffice/registers/Abonat.h"
#include "backoffice/registers/FormParts.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/ui/db/DBControls.h"
#include "platform/CodePage.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>
#include <map>
#include <vector>

using backoffice::Bound;
using backoffice::U;

namespace {

const char* const kZeroEmpty[] = {"Available", "Saldo", "Oborot", "BonusToGive", "DiscOborot",
                                  "DiscGiven", "LimTr", "LimDay", "LimWeek"};
const char* const kTwoDecimals[] = {"Overdraft", "Holds", "AccSTicket"};
// What the form writes (its update statement's columns), in the order of
// the form's rows, with their captions.
struct TEditable {
    const char* Field;
    const char* Caption;
};
const TEditable kEditable[] = {{"AccType", "Тип:"},        {"ExpDate", "Валидна до:"},
                               {"LA", "Ниво на Отор.:"},   {"OverDraft", "Кредит:"},
                               {"Holds", "Мин. Налични:"}, {"LimTr", "Лимит Тр.:"},
                               {"LimDay", "Лимит Ден:"},   {"LimWeek", "Лимит Седм.:"}};

// What the operator typed into an account's form and could not save
// because the connection went, kept for the program's run by account: the
// form opened again on that account (after the main window has connected
// again) starts from it.
std::map<std::int64_t, std::vector<std::pair<std::string, TFieldValue>>>& KeptEdits() {
    static std::map<std::int64_t, std::vector<std::pair<std::string, TFieldValue>>> kept;
    return kept;
}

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
    form.RestoreKeptEdit(accId);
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
    // Another workstation's change, or a service's, is never written over.
    dsetSmetka.CheckConcurrentChanges = true;
    dsetSmetka.AfterOpen = [](TDataSet& ds) {
        // A change found stored meanwhile is told by the caption of its row.
        for (const TEditable& e : kEditable)
            if (TField* f = ds.FindField(e.Field)) {
                const std::string caption = Ansi(e.Caption);
                f->DisplayLabel = caption.substr(0, caption.size() - 1);
            }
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
    QWidget* const editors[] = {cbAccType, deExpDate, eLA,     eOverdraft,
                                eHolds,    eLimTr,    eLimDay, eLimWeek};
    static_assert(std::size(editors) == std::size(kEditable));
    for (std::size_t i = 0; i < std::size(kEditable); ++i)
        editForm->addRow(U(kEditable[i].Caption), editors[i]);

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
    btnOK->setDefault(true); // Enter as well as Ctrl+Enter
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
    // A pending change stays in the form until OK: the account's row
    // written and not committed would refuse every payment with the
    // account's cards while the subscribers are shown, and every other
    // workstation's change of it.
    CommitEditors();
    if (!dsetSmetka.Active() || dsetSmetka.IsEmpty()) return;
    const std::int64_t accId = dsetSmetka.FieldByName("AccID").AsInt64();
    bool accepted = false;
    RunDataAction(this, [&] { TfmAbonat::Execute(Database, 0, accId * 100, this, &accepted); });
    if (!accepted) return;
    RunDataAction(this, [&] {
        if (dsetSmetka.Editing()) {
            ReadHolderAgain(accId);
        } else {
            dsetSmetka.Close();
            dsetSmetka.Open();
        }
    });
}

void TfmEditSmetka::ReadHolderAgain(std::int64_t accId) {
    TIBSQL q(Transaction);
    q.SetSQL("SELECT PersonID, Name, Komentar, AbonImage FROM Tituls WHERE AccID = :AccID");
    q.ParamByName("AccID").SetInt64(accId);
    q.ExecQuery();
    if (!q.Eof())
        for (std::size_t i = 0; i < q.FieldCount(); ++i)
            dsetSmetka.FieldByName(q.Fields(i).Name()).SetValue(ValueOfColumn(q.Fields(i)));
    q.Close();
}

void TfmEditSmetka::OkRequested() {
    CommitEditors();
    bool lost = false;
    const bool done = RunDataAction(this, [&] {
        try {
            if (dsetSmetka.CheckBrowseMode()) Transaction.Commit();
        } catch (const EIBError& e) {
            if (!IsConnectionLost(e)) throw;
            WriteLogException("TfmEditSmetka.OkRequested", e);
            lost = true;
        }
    });
    if (lost) {
        // The form cannot connect again; what was typed waits for the
        // account's next form, and the operator is told so.
        KeepEdit();
        ShowMsgDlg(BackOfficeLostConnectionText() +
                       Ansi("\r\nВъведеното е запазено и ще бъде попълнено отново, когато отворите сметката."),
                   mtError, MBB_OK);
        return;
    }
    if (done && !Transaction.InTransaction()) {
        KeptEdits().erase(accId_);
        accept();
    }
}

void TfmEditSmetka::KeepEdit() {
    if (!dsetSmetka.Active() || !dsetSmetka.Editing()) return;
    std::vector<std::pair<std::string, TFieldValue>> typed;
    for (const TEditable& e : kEditable)
        if (const TField* f = dsetSmetka.FindField(e.Field); f && !(f->Value() == f->OldValue()))
            typed.emplace_back(e.Field, f->Value());
    if (!typed.empty()) KeptEdits()[accId_] = std::move(typed);
}

void TfmEditSmetka::RestoreKeptEdit(std::int64_t accId) {
    accId_ = accId;
    const auto kept = KeptEdits().find(accId);
    if (kept == KeptEdits().end() || dsetSmetka.IsEmpty()) return;
    dsetSmetka.Edit();
    for (const auto& [name, value] : kept->second)
        if (TField* f = dsetSmetka.FindField(name)) f->SetValue(value);
    ShowMsgDlg(Ansi("Промените, които не бяха записани при прекъсването на връзката, са попълнени отново.\r\n"
                    "Проверете ги и ги запишете с OK."),
               mtInformation, MBB_OK);
}

void TfmEditSmetka::reject() {
    // Cancel is the operator's answer to what was kept too, unless the
    // form is closed because the connection went.
    if (!Database.Lost()) KeptEdits().erase(accId_);
    TDBForm::reject();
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
