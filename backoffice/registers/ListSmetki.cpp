#include "backoffice/registers/ListSmetki.h"

#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "backoffice/registers/EditSmetka.h"
#include "backoffice/registers/FormParts.h"
#include "backoffice/registers/ListReport.h"
#include "backoffice/registers/OneMemAcc.h"
#include "common/ui/WindowSettings.h"
#include "common/ui/db/DBControls.h"
#include "platform/IBClient.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

using backoffice::U;

void TfmListSmetki::Execute(TIBDatabase& db, QWidget* parent) {
    if (!backoffice::CheckConnected(db)) return;
    TfmListSmetki form(db, parent);
    form.Transaction.StartTransaction();
    try {
        form.List.Reload();
        form.exec();
        form.dsetSmetki.Close();
        form.Transaction.Rollback();
    } catch (...) {
        if (form.Transaction.InTransaction()) form.Transaction.Rollback();
        throw;
    }
}

TfmListSmetki::TfmListSmetki(TIBDatabase& db, QWidget* parent)
    : TDBForm(db, kTpbReadCommitted, parent) {
    setWindowTitle(U("Списък на сметките в системата"));
    Model.SetColumns({{"AccID", U("Номер"), 80},
                      {"AccName", U("Тип"), 140},
                      {"Block", U("Статус"), 60},
                      {"Name", U("Титуляр"), 220},
                      {"Komentar", U("Коментар"), 220}});
    Model.SetReadOnly(true);
    Model.SetDataSet(&dsetSmetki);
    grdSmetki = new TDBGrid(this);
    grdSmetki->SetModel(&Model);
    grdSmetki->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdSmetki->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(grdSmetki, &TDBGrid::TitleClick, this, [this](int column) {
        RunGuarded("TfmListSmetki.SortByColumn", [&] { SortByColumn(column); });
    });
    connect(grdSmetki, &QAbstractItemView::doubleClicked, this,
            Guarded("TfmListSmetki.EditAccount", [this] {
                if (!dsetSmetki.IsEmpty()) EditAccount();
            }));

    auto* filter = new QGroupBox(this);
    auto* filterLayout = new QHBoxLayout(filter);
    auto* group = new QButtonGroup(this);
    auto radio = [&](const char* text) {
        auto* b = new QRadioButton(U(text), filter);
        group->addButton(b);
        filterLayout->addWidget(b);
        connect(b, &QRadioButton::clicked, this,
                Guarded("TfmListSmetki.FilterChanged", this, &TfmListSmetki::FilterChanged));
        return b;
    };
    rbActive = radio("A");
    rbNulirani = radio("Н");
    rbDeleted = radio("И");
    rbAll = radio("Вс");
    rbAll->setChecked(true);

    std::vector<TDBLocator*> locators;
    QGroupBox* search = backoffice::SearchBox(
        this, &dsetSmetki, {{"AccID", "Номер"}, {"Name", "Титуляр"}, {"Komentar", "Коментар"}},
        locators);
    dblAccID = locators[0];
    dblName = locators[1];
    dblKomentar = locators[2];
    QGroupBox* print = backoffice::PrintBox(this, btnPreview);
    connect(btnPreview, &QPushButton::clicked, this,
            Guarded("TfmListSmetki.Preview", this, &TfmListSmetki::Preview));

    navSmetki = new TDBNavigator(this);
    navSmetki->SetDataSet(&dsetSmetki);
    navSmetki->SetVisibleButtons(
        {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbEdit, nbCancel, nbRefresh});
    navSmetki->SetTakenOver({nbInsert, nbEdit, nbRefresh});
    navSmetki->BeforeAction = [this](TNavigateBtn b) {
        switch (b) {
        case nbInsert:
            RunGuarded("TfmListSmetki.NewAccount", [this] { NewAccount(); });
            return false;
        case nbEdit:
            RunGuarded("TfmListSmetki.EditAccount", [this] { EditAccount(); });
            return false;
        case nbRefresh:
            RunDataAction(this, [&] { List.Reload(); });
            return false;
        default:
            return true;
        }
    };
    btnClose = new QPushButton(U("&Close"), this);
    connect(btnClose, &QPushButton::clicked, this, &TfmListSmetki::reject);

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(filter);
    boxes->addWidget(search, 1);
    boxes->addWidget(print);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(navSmetki);
    bottom->addStretch();
    bottom->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(boxes);
    layout->addWidget(grdSmetki, 1);
    layout->addLayout(bottom);
    KeepWindowSize(this, "TfmListSmetki", QSize(820, 560));
}

void TfmListSmetki::FilterChanged() {
    using namespace backoffice;
    List.Filter = rbActive->isChecked()     ? kBlockActive
                  : rbNulirani->isChecked() ? kBlockZeroed
                  : rbDeleted->isChecked()  ? kBlockDeleted
                                            : kBlockAll;
    RunDataAction(this, [&] { List.Reload(); });
}

void TfmListSmetki::SortByColumn(int column) {
    TField* field = Model.FieldOf(column);
    if (!field) return;
    List.SortField = field->FieldName();
    RunDataAction(this, [&] { List.Reload(); });
}

void TfmListSmetki::NewAccount() {
    const std::int64_t current = List.CurrentAccID();
    std::int64_t created = 0;
    RunDataAction(
        this, [&] { created = TfmOneMemAcc::Execute(Database, current > 0 ? current : 1, this); });
    PostReload(created > 0 ? created : current);
}

void TfmListSmetki::EditAccount() {
    if (!dsetSmetki.Active() || dsetSmetki.IsEmpty()) return;
    const std::int64_t current = List.CurrentAccID();
    RunDataAction(this, [&] { TfmEditSmetka::Execute(Database, current, this); });
    PostReload(current);
}

void TfmListSmetki::PostReload(std::int64_t accId) {
    backTo_ = accId;
    CallLater(this, [this] { ReloadPosted(); });
}

void TfmListSmetki::ReloadPosted() {
    const std::int64_t accId = backTo_;
    backTo_ = 0;
    RunDataAction(this, [&] { List.Reload(accId); });
}

void TfmListSmetki::Preview() {
    if (!dsetSmetki.Active()) return;
    const std::int64_t current = List.CurrentAccID();
    TfmListSmetkiPrint report(dsetSmetki);
    if (rbActive->isChecked())
        report.Title = U("Активни сметки");
    else if (rbNulirani->isChecked())
        report.Title = U("Сметки за нулиране");
    else if (rbDeleted->isChecked())
        report.Title = U("Сметки за изтриване");
    report.Preview(this);
    if (current != 0) List.GoTo(current);
}

bool TfmListSmetki::FormKeyDown(QKeyEvent* e) {
    if (e->modifiers() == Qt::NoModifier && dsetSmetki.Active()) {
        // The keys of the buttons, with their error handling.
        if (e->key() == Qt::Key_Insert) {
            RunGuarded("TfmListSmetki.NewAccount", [this] { NewAccount(); });
            return true;
        }
        if (e->key() == Qt::Key_F2 && !dsetSmetki.IsEmpty()) {
            RunGuarded("TfmListSmetki.EditAccount", [this] { EditAccount(); });
            return true;
        }
    }
    return TDBForm::FormKeyDown(e);
}

void TfmListSmetki::showEvent(QShowEvent* e) {
    TDBForm::showEvent(e);
    dblAccID->setFocus();
}
