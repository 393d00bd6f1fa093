#include "backoffice/registers/ListCard.h"

#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "backoffice/registers/FormParts.h"
#include "backoffice/registers/ListReport.h"
#include "common/ui/WindowSettings.h"
#include "common/ui/db/DBControls.h"
#include "platform/CodePage.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using backoffice::U;

namespace {

const char* const kAllCards = "SELECT * FROM CARDS\nORDER BY CardID;";
const char* const kFreeCards =
    "SELECT * FROM Cards c WHERE c.AccID IS NULL AND c.AccMemID IS NULL\nORDER BY c.CardID;";

bool Confirmed(const char* question) {
    return ShowMsgDlg(Ansi(question), mtWarning, MBB_OK | MBB_CANCEL) == IDOK;
}

} // namespace

void TfmListCard::Execute(TIBDatabase& db, QWidget* parent) {
    if (!backoffice::CheckConnected(db)) return;
    TfmListCard form(db, parent);
    form.Changed = false;
    form.ShowCards(false);
    form.ExecuteInTransaction();
    form.idsCards.Close();
}

TfmListCard::TfmListCard(TIBDatabase& db, QWidget* parent) : TPostingForm(db, parent) {
    SetPostedDataSet(&idsCards);
    setWindowTitle(U("Списък с карти на системата"));
    idsCards.Name = "idsCards";
    idsCards.SelectSQL = kAllCards;
    idsCards.InsertSQL = "INSERT INTO CARDS(CardID, CardNum, EXPDATE, BLOCK) VALUES(:CardID, "
                         ":CardNum, :EXPDATE, :BLOCK)";
    idsCards.ModifySQL =
        "UPDATE Cards SET CardID = :CardID, CardNum = :CardNum, ExpDATE = :ExpDATE, BLOCK = :BLOCK "
        "WHERE CardID = :OLD_CardID";
    idsCards.DeleteSQL = "DELETE FROM CARDS WHERE CARDID = :OLD_CARDID";
    idsCards.RefreshSQL = "SELECT * FROM Cards WHERE CardID = :CardID\nORDER BY CardID";
    // Another workstation's change of a card (its holder's too) is never written over.
    idsCards.CheckConcurrentChanges = true;
    idsCards.AfterOpen = [this](TDataSet&) { backoffice::LabelFieldsAsTitled(Model); };

    auto changed = [this](TDataSet&) { Changed = true; };
    idsCards.AfterEdit = changed;
    idsCards.AfterInsert = changed;
    idsCards.AfterDelete = changed;
    auto focusGrid = [this](TDataSet&) {
        grdCards->setFocus();
        return true;
    };
    idsCards.BeforeInsert = focusGrid;
    idsCards.BeforeEdit = focusGrid;
    idsCards.OnNewRecord = [](TDataSet& ds) { ds.FieldByName("Block").SetAsInteger(0); };
    idsCards.BeforeDelete = [](TDataSet& ds) {
        return Confirmed(ds.FieldByName("PersonID").IsNull()
                             ? "Потвърдете изтриване на Карта!"
                             : "Потвърдете изтриването на карта в УПОТРЕБА!");
    };
    idsCards.OnPostError = [](TDataSet&, const EIBError& e) {
        switch (e.SQLCode()) {
        case -625:
            ShowMsgDlg(Ansi("Данните за картата са невалидни!"), mtError, MBB_OK);
            return TDataAction::daAbort;
        case -803:
            ShowMsgDlg(Ansi("Карта с такъв логически или \rфизически номер вече съществува!"),
                       mtError, MBB_OK);
            return TDataAction::daAbort;
        default:
            return TDataAction::daFail;
        }
    };

    Model.SetColumns({{"CardID", U("Лог. Номер"), 90},
                      {"CardNum", U("Физ. Номер"), 180},
                      {"ExpDate", U("Валидна до"), 90},
                      {"Block", U("Блокировка"), 80, true}});
    Model.SetDataSet(&idsCards);
    grdCards = new TDBGrid(this);
    grdCards->SetModel(&Model);
    grdCards->ConfirmDelete = false; // the delete hook asks
    connect(grdCards, &TDBGrid::TitleClick, this, [this](int column) {
        RunGuarded("TfmListCard.SortByColumn", [&] { SortByColumn(column); });
    });

    btnAllCards = backoffice::TextToolButton(this, "&Всички Карти");
    btnFreeCards = backoffice::TextToolButton(this, "&Свободни Карти");
    btnAllCards->setCheckable(true);
    btnFreeCards->setCheckable(true);
    btnBlock = backoffice::TextToolButton(this, "&Блокиране");
    btnUnblock = backoffice::TextToolButton(this, "&Деблокиране");
    connect(btnAllCards, &QToolButton::clicked, this,
            Guarded("TfmListCard.ShowCards", [this] { ShowCards(false); }));
    connect(btnFreeCards, &QToolButton::clicked, this,
            Guarded("TfmListCard.ShowCards", [this] { ShowCards(true); }));
    connect(btnBlock, &QToolButton::clicked, this,
            Guarded("TfmListCard.SetBlock", [this] { SetBlock(true); }));
    connect(btnUnblock, &QToolButton::clicked, this,
            Guarded("TfmListCard.SetBlock", [this] { SetBlock(false); }));
    auto* toolbar = new QHBoxLayout;
    for (QToolButton* b : {btnAllCards, btnFreeCards, btnBlock, btnUnblock})
        toolbar->addWidget(b);
    toolbar->addStretch();

    std::vector<TDBLocator*> locators;
    QGroupBox* search = backoffice::SearchBox(
        this, &idsCards, {{"CardNum", "Физ. Номер"}, {"CardID", "Лог. Номер"}}, locators);
    dblCardNum = locators[0];
    dblCardID = locators[1];
    QGroupBox* print = backoffice::PrintBox(this, btnPreview);
    connect(btnPreview, &QPushButton::clicked, this,
            Guarded("TfmListCard.Preview", this, &TfmListCard::Preview));

    navCards = new TDBNavigator(this);
    navCards->SetDataSet(&idsCards);
    navCards->ConfirmDelete = false;

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(search, 1);
    boxes->addWidget(print);
    QHBoxLayout* bottom = backoffice::OkCancelRow(this, navCards, btnOK, btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(toolbar);
    layout->addLayout(boxes);
    layout->addWidget(grdCards, 1);
    layout->addLayout(bottom);
    KeepWindowSize(this, "TfmListCard", QSize(560, 520));
}

void TfmListCard::ShowCards(bool freeOnly) {
    RunDataAction(this, [&] {
        idsCards.Close();
        idsCards.SelectSQL = freeOnly ? kFreeCards : kAllCards;
        idsCards.Open();
    });
    btnFreeCards->setChecked(freeOnly);
    btnAllCards->setChecked(!freeOnly);
}

void TfmListCard::SetBlock(bool block) {
    if (!idsCards.Active() || idsCards.IsEmpty()) return;
    if (!Confirmed(block ? "Потвърдете блокиране на картата!"
                         : "Потвърдете активиране на картата!"))
        return;
    RunDataAction(this, [&] {
        if (!idsCards.Edit()) return;
        idsCards.FieldByName("Block").SetAsInteger(block ? 101 : 0);
        idsCards.Post();
    });
}

void TfmListCard::SortByColumn(int column) {
    TField* field = Model.FieldOf(column);
    if (!field || !idsCards.Active() || idsCards.Editing()) return;
    const std::string cardId =
        idsCards.IsEmpty() ? std::string() : idsCards.FieldByName("CardID").AsString();
    const std::string order = "ORDER BY " + field->FieldName();
    RunDataAction(this, [&] {
        idsCards.Close();
        idsCards.SelectSQL.Last() = order;
        idsCards.RefreshSQL.Last() = order;
        idsCards.Open();
        if (!cardId.empty()) idsCards.Locate("CardID", cardId, 0);
    });
}

void TfmListCard::Preview() {
    if (!idsCards.Active()) return;
    const std::string cardId =
        idsCards.IsEmpty() ? std::string() : idsCards.FieldByName("CardID").AsString();
    TfmListCardPrint(idsCards, btnFreeCards->isChecked()).Preview(this);
    if (!cardId.empty()) RunDataAction(this, [&] { idsCards.Locate("CardID", cardId, 0); });
}

bool TfmListCard::FormKeyDown(QKeyEvent* e) {
    if (e->modifiers() == Qt::NoModifier && idsCards.Active()) {
        if (e->key() == Qt::Key_Insert) {
            RunDataAction(this, [&] { idsCards.Insert(); });
            return true;
        }
        if (e->key() == Qt::Key_F2 && !idsCards.IsEmpty()) {
            RunDataAction(this, [&] { idsCards.Edit(); });
            return true;
        }
    }
    return TPostingForm::FormKeyDown(e);
}

void TfmListCard::showEvent(QShowEvent* e) {
    TPostingForm::showEvent(e);
    dblCardID->setFocus();
}
