#include "common/ui/Password.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "platform/MessageBox.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QHBoxLayout* ButtonRow(QPushButton* ok, QPushButton* cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

} // namespace

TfmPassword::TfmPassword(const std::string& stored, QWidget* parent)
    : TDialog(parent), stored_(stored) {
    Label = new QLabel(this);
    ePassword = new QLineEdit(this);
    ePassword->setEchoMode(QLineEdit::Password);
    BitBtnOK = new QPushButton(this);
    BitBtnCancel = new QPushButton(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label);
    layout->addWidget(ePassword);
    layout->addLayout(ButtonRow(BitBtnOK, BitBtnCancel));
    connect(BitBtnOK, &QPushButton::clicked, this, &TfmPassword::BitBtnOKClick);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ePassword, &QLineEdit::returnPressed, this, &TfmPassword::BitBtnOKClick);
    RetranslateUi();
}

void TfmPassword::RetranslateUi() {
    setWindowTitle(ToQString(ApplicationTitle()));
    Label->setText(tr("Enter administrator password:"));
    BitBtnOK->setText(tr("OK"));
    BitBtnCancel->setText(tr("Cancel"));
}

void TfmPassword::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) RetranslateUi();
    QDialog::changeEvent(e);
}

void TfmPassword::showEvent(QShowEvent* e) {
    ePassword->clear();
    ePassword->setFocus();
    TDialog::showEvent(e);
}

void TfmPassword::BitBtnOKClick() {
    if (FromQString(ePassword->text()) == stored_) {
        accept();
        return;
    }
    ShowMsg(this, "Incorrect Password", mkError, MB_OK);
    ePassword->clear();
    ePassword->setFocus();
}

bool TfmPassword::Execute(const std::string& stored, QWidget* parent) {
    if (stored.empty()) return true;
    TfmPassword form(stored, parent);
    return form.exec() == QDialog::Accepted;
}

TfmPWCfg::TfmPWCfg(QWidget* parent) : TDialog(parent) {
    lblPassword = new QLabel(this);
    lblVerify = new QLabel(this);
    eNewPW = new QLineEdit(this);
    eVerify = new QLineEdit(this);
    for (QLineEdit* e : {eNewPW, eVerify}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(kMaxLength);
    }
    BitBtnOK = new QPushButton(this);
    BitBtnCancel = new QPushButton(this);
    auto* grid = new QGridLayout;
    grid->addWidget(lblPassword, 0, 0);
    grid->addWidget(eNewPW, 0, 1);
    grid->addWidget(lblVerify, 1, 0);
    grid->addWidget(eVerify, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(ButtonRow(BitBtnOK, BitBtnCancel));
    // Enter walks from the first edit to the second and then to OK.
    connect(eNewPW, &QLineEdit::returnPressed, eVerify, [this] { eVerify->setFocus(); });
    connect(eVerify, &QLineEdit::returnPressed, BitBtnOK, [this] { BitBtnOK->setFocus(); });
    connect(BitBtnOK, &QPushButton::clicked, this, &TfmPWCfg::BitBtnOKClick);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    RetranslateUi();
}

void TfmPWCfg::RetranslateUi() {
    setWindowTitle(ToQString(ApplicationTitle()) + tr(" - Password"));
    lblPassword->setText(tr("Password:"));
    lblVerify->setText(tr("Verification:"));
    BitBtnOK->setText(tr("OK"));
    BitBtnCancel->setText(tr("Cancel"));
}

void TfmPWCfg::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) RetranslateUi();
    QDialog::changeEvent(e);
}

void TfmPWCfg::showEvent(QShowEvent* e) {
    eNewPW->clear();
    eVerify->clear();
    eNewPW->setFocus();
    TDialog::showEvent(e);
}

std::string TfmPWCfg::NewPassword() const { return FromQString(eNewPW->text()); }

void TfmPWCfg::BitBtnOKClick() {
    if (eNewPW->text() != eVerify->text()) {
        ShowMsg(this, "Bad verification!", mkError, MB_OK);
        eNewPW->setFocus();
        return;
    }
    accept();
}

bool TfmPWCfg::Execute(std::string& password, QWidget* parent) {
    TfmPWCfg form(parent);
    if (form.exec() != QDialog::Accepted) return false;
    password = form.NewPassword();
    return true;
}
