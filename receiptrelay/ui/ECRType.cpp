#include "receiptrelay/ui/ECRType.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfmECRType::TfmECRType(QWidget* parent) : TDialog(parent) {
    setObjectName("fmECRType");
    rgECRType = new QGroupBox(this);
    rbActive = new QRadioButton(rgECRType);
    rbLocked = new QRadioButton(rgECRType);
    auto* group = new QVBoxLayout(rgECRType);
    group->addWidget(rbActive);
    group->addWidget(rbLocked);
    btnOK = new QPushButton(this);
    btnOK->setObjectName("btnOK");
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName("btnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rgECRType);
    layout->addLayout(buttons);
    rbActive->setChecked(true);
    setWindowTitle(ToQString(ApplicationTitle()));
    RetranslateUi();
    connect(rbActive, &QRadioButton::clicked, this, [this] { locked_ = false; });
    connect(rbLocked, &QRadioButton::clicked, this, [this] { locked_ = true; });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmECRType::RetranslateUi() {
    rgECRType->setTitle(tr(" Тип на КА "));
    rbActive->setText(tr("КА с активна клавиатура"));
    rbLocked->setText(tr("КА с блокирана клавиатура"));
    btnOK->setText(tr("OK"));
    btnCancel->setText(tr("Cancel"));
}

void TfmECRType::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) RetranslateUi();
    TDialog::changeEvent(e);
}

bool TfmECRType::Execute(bool& locked, QWidget* parent) {
    TfmECRType form(parent);
    const bool ok = form.exec() == QDialog::Accepted;
    locked = form.Locked();
    return ok;
}
