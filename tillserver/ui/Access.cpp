#include "tillserver/ui/Access.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "platform/MessageBox.h"
#include "tillserver/ui/Help.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfmAccess::TfmAccess(TSrvSettingsRecord& settings, QWidget* parent)
    : TSrvDialog(hcAccess, parent), settings_(settings) {
    lblNewPW = new QLabel(tr("Server Password:"), this);
    lblVerify = new QLabel(tr("Verification:"), this);
    lblSetNo = new QLabel(tr("SET No:"), this);
    lblSetPW = new QLabel(tr("SET Password:"), this);
    eNewPW = new QLineEdit(this);
    eVerify = new QLineEdit(this);
    eSetPW = new QLineEdit(this);
    for (QLineEdit* e : {eNewPW, eVerify, eSetPW}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(kMaxPassword);
    }
    cbSetNo = new QComboBox(this);
    for (int set = 1; set <= 14; ++set)
        cbSetNo->addItem(QString::number(set));
    cbSetNo->setCurrentIndex(0);
    BitBtnSetPWOK = new QPushButton(tr("Apply SET password"), this);
    BitBtnOK = new QPushButton(tr("OK"), this);
    BitBtnCancel = new QPushButton(tr("Cancel"), this);

    auto* grid = new QGridLayout;
    grid->addWidget(lblNewPW, 0, 0);
    grid->addWidget(eNewPW, 0, 1);
    grid->addWidget(lblVerify, 1, 0);
    grid->addWidget(eVerify, 1, 1);
    grid->addWidget(lblSetNo, 2, 0);
    grid->addWidget(cbSetNo, 2, 1);
    grid->addWidget(lblSetPW, 3, 0);
    grid->addWidget(eSetPW, 3, 1);
    grid->addWidget(BitBtnSetPWOK, 4, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(ButtonRow({BitBtnOK, BitBtnCancel}));

    connect(eNewPW, &QLineEdit::returnPressed, this, [this] { eVerify->setFocus(); });
    connect(eVerify, &QLineEdit::returnPressed, this, [this] { BitBtnOK->setFocus(); });
    connect(eSetPW, &QLineEdit::returnPressed, this, &TfmAccess::BitBtnSetPWOKClick);
    connect(cbSetNo, &QComboBox::currentIndexChanged, this, [this] { eSetPW->clear(); });
    connect(BitBtnSetPWOK, &QPushButton::clicked, this, &TfmAccess::BitBtnSetPWOKClick);
    connect(BitBtnOK, &QPushButton::clicked, this, &TfmAccess::BitBtnOKClick);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmAccess::showEvent(QShowEvent* e) {
    eNewPW->clear();
    eVerify->clear();
    eNewPW->setFocus();
    TSrvDialog::showEvent(e);
}

std::string TfmAccess::NewPassword() const {
    return FromQString(eNewPW->text());
}

void TfmAccess::BitBtnOKClick() {
    if (eNewPW->text() != eVerify->text()) {
        ShowMsg(this, "Bad verification!", mkError, MB_OK);
        eNewPW->setFocus();
        return;
    }
    accept();
}

void TfmAccess::BitBtnSetPWOKClick() {
    settings_.SetPassword(cbSetNo->currentIndex() + 1).Set(FromQString(eSetPW->text()));
}

bool TfmAccess::Execute(TSrvSettingsRecord& settings, std::string& password, QWidget* parent) {
    TfmAccess form(settings, parent);
    if (form.exec() != QDialog::Accepted) return false;
    password = form.NewPassword();
    return true;
}
