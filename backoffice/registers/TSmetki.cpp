#include "backoffice/registers/TSmetki.h"

#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "backoffice/registers/FormParts.h"
#include "common/ui/WindowSettings.h"
#include "common/ui/db/DBControls.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char* const kColumns =
    "TypeID, AccName, OverDraft, Saldo, Holds, LA, LimTr, LimDay, LimWeek, STicket, "
    "DiscountType, DiscountFixed, DiscountTable, BonusPrag, BonusVal";

void ShowInvalid() {
    ShowMsgDlg(Ansi("Данните за типа сметка са невалидни!"), mtError, MBB_OK);
}

} // namespace

using backoffice::U;

void TfmTSmetki::Execute(TIBDatabase& db, QWidget* parent) {
    if (!backoffice::CheckConnected(db)) return;
    TfmTSmetki form(db, parent);
    form.Changed = false;
    form.idsAccTypes.Open();
    form.ExecuteInTransaction();
}

TfmTSmetki::TfmTSmetki(TIBDatabase& db, QWidget* parent) : TPostingForm(db, parent) {
    SetPostedDataSet(&idsAccTypes);
    setWindowTitle(U("Типове Сметки"));
    idsAccTypes.Name = "idsAccTypes";
    // Kept in lines: sorting replaces the select's last one.
    idsAccTypes.SelectSQL = std::string("SELECT ") + kColumns + "\nFROM AccTypes\nORDER BY TypeID;";
    idsAccTypes.InsertSQL =
        std::string("INSERT INTO AccTypes (") + kColumns +
        ") VALUES (:TypeID, :AccName, :OverDraft, :Saldo, :Holds, :LA, :LimTr, :LimDay, "
        ":LimWeek, :STicket, :DiscountType, :DiscountFixed, :DiscountTable, :BonusPrag, "
        ":BonusVal);";
    idsAccTypes.ModifySQL =
        "UPDATE AccTypes SET TypeID = :TypeID, AccName = :AccName, OverDraft = :OverDraft, Saldo = "
        ":Saldo, "
        "Holds = :Holds, LA = :LA, LimTr = :LimTr, LimDay = :LimDay, LimWeek = :LimWeek, STicket = "
        ":STicket, "
        "DiscountType = :DiscountType, DiscountFixed = :DiscountFixed, DiscountTable = "
        ":DiscountTable, "
        "BonusPrag = :BonusPrag, BonusVal = :BonusVal WHERE TypeID = :OLD_TypeID;";
    idsAccTypes.DeleteSQL = "DELETE FROM ACCTYPES WHERE TYPEID = :OLD_TYPEID";
    idsAccTypes.RefreshSQL =
        std::string("SELECT ") + kColumns + "\nFROM AccTypes\nWHERE TYPEID = :TYPEID";
    // Another workstation's change of a type is never written over.
    idsAccTypes.CheckConcurrentChanges = true;
    idsAccTypes.AfterOpen = [this](TDataSet&) { backoffice::LabelFieldsAsTitled(Model); };

    auto changed = [this](TDataSet&) { Changed = true; };
    idsAccTypes.AfterEdit = changed;
    idsAccTypes.AfterInsert = changed;
    idsAccTypes.AfterDelete = changed;
    idsAccTypes.BeforeDelete = [](TDataSet&) {
        return ShowMsgDlg(Ansi("Потвърдете изтриването на типа сметка!"), mtWarning,
                          MBB_OK | MBB_CANCEL) == IDOK;
    };
    idsAccTypes.OnPostError = [](TDataSet&, const EIBError& e) {
        switch (e.SQLCode()) {
        case -625:
        case -303:
            ShowInvalid();
            return TDataAction::daAbort;
        case -803:
            ShowMsgDlg(Ansi("Тип на сметка с такъв номер вече съществува!"), mtError, MBB_OK);
            return TDataAction::daAbort;
        default:
            return TDataAction::daFail;
        }
    };
    idsAccTypes.OnDeleteError = [](TDataSet&, const EIBError& e) {
        if (e.SQLCode() != -530) return TDataAction::daFail;
        ShowMsgDlg(Ansi("Съществуват сметки от този тип!\rМожете само да редактирате!"), mtError,
                   MBB_OK);
        return TDataAction::daAbort;
    };

    const QColor green(0, 200, 0);
    Model.SetColumns({
        {"TypeID", "No", 40},
        {"AccName", U("Име"), 140},
        {"OverDraft", U("Кредит"), 70},
        {"Saldo", U("Салдо"), 70},
        {"Holds", U("Минимално налични"), 130},
        {"STicket", U("Купон"), 60},
        {"LA", U("Оторизация"), 85, false, {{U("няма"), 0}, {"PIN", 1}}},
        {"DiscountType",
         U("Отстъпка вид"),
         100,
         false,
         {{U("няма отс."), 0}, {U("фиксирана"), 1}, {U("таблична"), 2}, {U("бонус"), 3}},
         green},
        {"DiscountFixed", U("Отстъпка фикс. %"), 120, false, {}, green},
        {"BonusPrag", U("Бонус праг"), 85, false, {}, green},
        {"BonusVal", U("Бонус стойност"), 110, false, {}, green},
        {"LimTr", U("Лимит транзакция"), 125, false, {}, green},
        {"LimDay", U("Лимит дневен"), 100, false, {}, green},
        {"LimWeek", U("Лимит седмичен"), 115, false, {}, green},
    });
    // A cell text that is no value of its column is invalid data, as the database would call it.
    Model.OnEditError = [](const std::exception& e) {
        if (!dynamic_cast<const EConvertError*>(&e)) return false;
        ShowInvalid();
        return true;
    };
    Model.SetDataSet(&idsAccTypes);

    grdAccTypes = new TDBGrid(this);
    grdAccTypes->SetModel(&Model);
    grdAccTypes->ConfirmDelete = false;
    connect(grdAccTypes, &TDBGrid::TitleClick, this, [this](int column) {
        RunGuarded("TfmTSmetki.SortByColumn", [&] { SortByColumn(column); });
    });

    auto* discount = new QGroupBox(U("Таблична отстъпка"), this);
    memDiscountTable = new TDBMemo(discount);
    memDiscountTable->SetDataSet(&idsAccTypes);
    memDiscountTable->SetDataField("DiscountTable");
    memDiscountTable->MaxLength = 255;
    memDiscountTable->SetWordWrap(false);
    auto* discountLayout = new QVBoxLayout(discount);
    discountLayout->addWidget(memDiscountTable);
    discount->setFixedWidth(180);

    navAccTypes = new TDBNavigator(this);
    navAccTypes->SetDataSet(&idsAccTypes);
    navAccTypes->SetVisibleButtons(
        {nbPrior, nbNext, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh});
    navAccTypes->ConfirmDelete = false;

    auto* top = new QHBoxLayout;
    top->addWidget(grdAccTypes, 1);
    top->addWidget(discount);
    QHBoxLayout* bottom = backoffice::OkCancelRow(this, navAccTypes, btnOK, btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);
    // The grid scrolls sideways through its fourteen columns.
    KeepWindowSize(this, "TfmTSmetki", QSize(1100, 420));
}

void TfmTSmetki::SortByColumn(int column) {
    TField* field = Model.FieldOf(column);
    if (!field || !idsAccTypes.Active() || idsAccTypes.Editing()) return;
    const std::string typeId = idsAccTypes.FieldByName("TypeID").AsString();
    const std::string order = "ORDER BY " + field->FieldName();
    RunDataAction(this, [&] {
        idsAccTypes.Close();
        // The select only: the refresh statement's last line is its WHERE.
        idsAccTypes.SelectSQL.Last() = order;
        idsAccTypes.Open();
        if (!typeId.empty()) idsAccTypes.Locate("TypeID", typeId, 0);
    });
}
