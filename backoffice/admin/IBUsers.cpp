#include "backoffice/admin/IBUsers.h"

#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/WaitCursor.h"
#include "common/ui/WindowSettings.h"
#include "common/ui/db/DBGrid.h"
#include "common/ui/db/DBNavigator.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace bo = backoffice;

// --- TfmUsrAddChng ----------------------------------------------------------------

TfmUsrAddChng::TfmUsrAddChng(TIBDatabase& db, QWidget* parent)
    : TDialog(parent), Trn(db, kTpbReadCommitted), db_(db) {
    setObjectName("fmUsrAddChng");
    auto edit = [this](const char* name, int length) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setMaxLength(length);
        return e;
    };
    eUser = edit("eUser", 31);
    eFirst = edit("eFirst", 32);
    eMiddle = edit("eMiddle", 32);
    eLast = edit("eLast", 32);
    ePW = edit("ePW", 9);
    eConfirm = edit("eConfirm", 9);
    for (QLineEdit* pw : {ePW, eConfirm}) {
        pw->setEchoMode(QLineEdit::Password);
        pw->setStyleSheet("lineedit-password-character: 42");
    }
    auto* user = new QGroupBox(QString::fromUtf8("Потребител"), this);
    auto* userForm = new QFormLayout(user);
    userForm->addRow(QString::fromUtf8("&Потребителско име:"), eUser);
    userForm->addRow(QString::fromUtf8("&Име:"), eFirst);
    userForm->addRow(QString::fromUtf8("П&резиме:"), eMiddle);
    userForm->addRow(QString::fromUtf8("&Фамилия:"), eLast);
    userForm->addRow(QString::fromUtf8("П&арола:"), ePW);
    userForm->addRow(QString::fromUtf8("Па&ролата отново:"), eConfirm);

    lbAvRoles = new QListWidget(this);
    lbAvRoles->setObjectName("lbAvRoles");
    lbSelRoles = new QListWidget(this);
    lbSelRoles->setObjectName("lbSelRoles");
    for (QListWidget* l : {lbAvRoles, lbSelRoles}) l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    btnSelect = new QPushButton(">", this);
    btnSelect->setObjectName("btnSelect");
    btnRemove = new QPushButton("<", this);
    btnRemove->setObjectName("btnRemove");
    auto* roles = new QGroupBox(QString::fromUtf8("Роли:"), this);
    auto* rolesGrid = new QGridLayout(roles);
    rolesGrid->addWidget(new QLabel(QString::fromUtf8("Налични:"), roles), 0, 0);
    rolesGrid->addWidget(new QLabel(QString::fromUtf8("Избрани:"), roles), 0, 2);
    rolesGrid->addWidget(lbAvRoles, 1, 0, 2, 1);
    rolesGrid->addWidget(btnSelect, 1, 1);
    rolesGrid->addWidget(btnRemove, 2, 1);
    rolesGrid->addWidget(lbSelRoles, 1, 2, 2, 1);

    btnOK = new QPushButton("&OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true); // Enter anywhere in the dialog
    btnOK->setToolTip(QString::fromUtf8("Потвърждаване на промените"));
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setToolTip(QString::fromUtf8("Отказване на промените"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(user);
    layout->addWidget(roles);
    layout->addLayout(buttons);

    connect(btnSelect, &QPushButton::clicked, this,
            Guarded("TfmUsrAddChng.btnSelectClick", this, &TfmUsrAddChng::btnSelectClick));
    connect(btnRemove, &QPushButton::clicked, this,
            Guarded("TfmUsrAddChng.btnRemoveClick", this, &TfmUsrAddChng::btnRemoveClick));
    connect(btnOK, &QPushButton::clicked, this,
            Guarded("TfmUsrAddChng.btnOKClick", this, &TfmUsrAddChng::btnOKClick));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

int TfmUsrAddChng::RunAdd() {
    for (QLineEdit* e : {eUser, eFirst, eMiddle, eLast, ePW, eConfirm}) e->clear();
    return Run(true);
}

int TfmUsrAddChng::RunChange(const std::string& userName) {
    for (QLineEdit* e : {eFirst, eMiddle, eLast, ePW, eConfirm}) e->clear();
    eUser->setText(ToQString(userName));
    try {
        TIBTransaction tr(db_, kTpbReadCommitted);
        tr.StartTransaction();
        bo::TDBUser user;
        if (bo::ReadUser(tr, userName, user)) {
            eFirst->setText(ToQString(user.FirstName));
            eMiddle->setText(ToQString(user.MiddleName));
            eLast->setText(ToQString(user.LastName));
        }
        tr.Commit();
    } catch (const std::exception& e) {
        ShowMsgDlg(ErrorTextForOperator(e), mtError, MBB_OK);
    }
    return Run(false);
}

int TfmUsrAddChng::Run(bool adding) {
    adding_ = adding;
    eUser->setReadOnly(!adding);
    QPalette palette = eUser->palette();
    palette.setColor(QPalette::Base, this->palette().color(adding ? QPalette::Base : QPalette::Button));
    eUser->setPalette(palette);
    return exec();
}

void TfmUsrAddChng::showEvent(QShowEvent* e) {
    setWindowTitle(ToQString(ApplicationTitle()));
    (adding_ ? eUser : eFirst)->setFocus();
    FillRoles();
    TDialog::showEvent(e);
}

void TfmUsrAddChng::FillRoles() {
    lbAvRoles->clear();
    lbSelRoles->clear();
    grantedBefore_.clear();
    if (!db_.Connected()) return;
    try {
        if (Trn.InTransaction()) Trn.Commit();
        Trn.StartTransaction();
        const std::string user = FromQString(eUser->text());
        for (const std::string& r : bo::AvailableRoles(Trn, user)) lbAvRoles->addItem(ToQString(r));
        grantedBefore_ = bo::GrantedRoles(Trn, user);
        for (const std::string& r : grantedBefore_) lbSelRoles->addItem(ToQString(r));
        Trn.Commit();
    } catch (const std::exception& e) {
        if (Trn.InTransaction()) Trn.Rollback();
        ShowMsgDlg(ErrorTextForOperator(e), mtError, MBB_OK);
    }
}

void TfmUsrAddChng::MoveSelected(QListWidget* from, QListWidget* to) {
    for (QListWidgetItem* item : from->selectedItems()) {
        if (to->findItems(item->text(), Qt::MatchExactly).isEmpty()) to->addItem(item->text());
        delete from->takeItem(from->row(item));
    }
}

void TfmUsrAddChng::btnSelectClick() { MoveSelected(lbAvRoles, lbSelRoles); }
void TfmUsrAddChng::btnRemoveClick() { MoveSelected(lbSelRoles, lbAvRoles); }

void TfmUsrAddChng::btnOKClick() {
    const std::string name = FromQString(eUser->text());
    if (!bo::IsValidUserName(name)) {
        ShowMsgDlg(Ansi("Невалидно потребителско име!"), mtError, MBB_OK);
        eUser->setFocus();
        return;
    }
    const std::string password = FromQString(ePW->text());
    if (!bo::IsValidPassword(password, FromQString(eConfirm->text()))) {
        ShowMsgDlg(Ansi("Невалидна парола!"), mtError, MBB_OK);
        ePW->setFocus();
        return;
    }
    bo::TDBUser user{name, FromQString(eFirst->text()), FromQString(eMiddle->text()), FromQString(eLast->text())};
    std::vector<std::string> selected;
    for (int i = 0; i < lbSelRoles->count(); ++i) selected.push_back(FromQString(lbSelRoles->item(i)->text()));
    bo::TUserAdmin admin(Trn);
    if (ExecuteStatement) admin.Execute = ExecuteStatement;
    try {
        TWaitCursor wait;
        admin.Save(adding_, user, password, grantedBefore_, selected);
    } catch (const std::exception& e) {
        // Nothing of the change was kept: the operator mends it or cancels.
        ShowMsgDlg(ErrorTextForOperator(e), mtError, MBB_OK);
        return;
    }
    if (AnsiUpperCase(name) == "SYSDBA") sysdbaPassword_ = password;
    accept();
}

// --- TfmIBUsers -------------------------------------------------------------------

TfmIBUsers::TfmIBUsers(TIBDatabase& db, QWidget* parent)
    : TDialog(parent), fmUsrAddChng(std::make_unique<TfmUsrAddChng>(db, this)), db_(db) {
    setObjectName("fmIBUsers");
    mdUsers.Name = "mdUsers";
    mdUsers.AddFieldDef("UserName", TIBFieldType::VarChar, 50);
    mdUsers.AddFieldDef("FullName", TIBFieldType::VarChar, 80);
    mdUsers.Open();
    Model.SetColumns({{"UserName", "Потребител", 140}, {"FullName", "Име", 260}});
    Model.SetReadOnly(true);
    Model.SetDataSet(&mdUsers);
    DBGrid1 = new TDBGrid(this);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->SetModel(&Model);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBNavigator1 = new TDBNavigator(this);
    DBNavigator1->SetDataSet(&mdUsers);
    DBNavigator1->SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast});
    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };
    btnRefresh = button("btnRefresh", "&Обнови");
    btnAdd = button("btnAdd", "&Добави");
    btnEdit = button("btnEdit", "&Редактирай");
    btnDelete = button("btnDelete", "&Изтрий");
    btnPrint = button("btnPrint", "&Печат");
    btnClose = button("btnClose", "&Затвори");
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnRefresh, btnAdd, btnEdit, btnDelete, btnPrint, btnClose}) buttons->addWidget(b);
    buttons->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(DBGrid1, 1);
    left->addWidget(DBNavigator1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
    KeepWindowSize(this, "TfmIBUsers", QSize(560, 360));

    connect(btnRefresh, &QPushButton::clicked, this,
            Guarded("TfmIBUsers.FillList", this, &TfmIBUsers::FillList));
    connect(btnAdd, &QPushButton::clicked, this,
            Guarded("TfmIBUsers.btnAddClick", this, &TfmIBUsers::btnAddClick));
    connect(btnEdit, &QPushButton::clicked, this,
            Guarded("TfmIBUsers.btnEditClick", this, &TfmIBUsers::btnEditClick));
    connect(btnDelete, &QPushButton::clicked, this,
            Guarded("TfmIBUsers.btnDeleteClick", this, &TfmIBUsers::btnDeleteClick));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmIBUsers::Execute(TIBDatabase& db, const std::string&, int, const std::string& user,
                         const std::string& password, const std::string&, QWidget* parent) {
    // Users and roles are SQL on this connection: the server, protocol and
    // path of a service connection are not needed.
    if (!bo::CheckConnected(db)) return;
    if (AnsiUpperCase(user) != "SYSDBA") {
        ShowMsgDlg("Only user SYSDBA can perform this operation!", mtError, MBB_OK);
        return;
    }
    TfmIBUsers form(db, parent);
    form.SysdbaPassword = password;
    form.FillList();
    form.setWindowTitle(QString::fromUtf8("Потребители на базата данни - ") + ToQString(ApplicationTitle()));
    form.exec();
}

void TfmIBUsers::FillList() {
    TWaitCursor wait;
    mdUsers.Close();
    mdUsers.Open();
    try {
        TIBTransaction tr(db_, kTpbReadCommitted);
        tr.StartTransaction();
        const std::vector<bo::TDBUser> users = bo::ListUsers(tr);
        tr.Commit();
        mdUsers.DisableControls();
        for (const bo::TDBUser& u : users) {
            mdUsers.Append();
            mdUsers.FieldByName("UserName").SetAsString(u.UserName);
            mdUsers.FieldByName("FullName").SetAsString(bo::UserFullName(u));
            mdUsers.Post();
        }
        mdUsers.First();
        mdUsers.EnableControls();
    } catch (const std::exception& e) {
        if (mdUsers.ControlsDisabled()) mdUsers.EnableControls();
        ShowMsgDlg(ErrorTextForOperator(e), mtError, MBB_OK);
    }
}

std::vector<std::string> TfmIBUsers::Listed() const {
    std::vector<std::string> rows;
    for (int r = 0; r < mdUsers.RecordCount(); ++r)
        rows.push_back(mdUsers.FieldByName("UserName").ValueAt(r).AsString() + " " +
                       mdUsers.FieldByName("FullName").ValueAt(r).AsString());
    return rows;
}

void TfmIBUsers::btnAddClick() {
    fmUsrAddChng->SetPassword(SysdbaPassword);
    if (fmUsrAddChng->RunAdd() == QDialog::Accepted) FillList();
}

void TfmIBUsers::btnEditClick() {
    if (mdUsers.IsEmpty()) return;
    fmUsrAddChng->SetPassword(SysdbaPassword);
    const int result = fmUsrAddChng->RunChange(mdUsers.FieldByName("UserName").AsString());
    SysdbaPassword = fmUsrAddChng->Password();
    if (result == QDialog::Accepted) FillList();
}

void TfmIBUsers::btnDeleteClick() {
    if (mdUsers.IsEmpty()) return;
    const std::string name = mdUsers.FieldByName("UserName").AsString();
    if (AnsiUpperCase(name) == "SYSDBA") {
        ShowMsgDlg(Ansi("Потребител ") + name + Ansi(" не може да бъде изтрит!"), mtError, MBB_OK);
        return;
    }
    if (!ConfirmDataLoss(Ansi("Сигурни ли сте, че искате да изтриете потребител ") + name + "?", mtWarning, MBB_CANCEL))
        return;
    TIBTransaction tr(db_, kTpbReadCommitted);
    bo::TUserAdmin admin(tr);
    if (fmUsrAddChng->ExecuteStatement) admin.Execute = fmUsrAddChng->ExecuteStatement;
    try {
        admin.Drop(name);
    } catch (const std::exception& e) {
        ShowMsgDlg(ErrorTextForOperator(e), mtError, MBB_OK);
    }
    FillList();
}
