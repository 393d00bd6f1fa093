#include "tillserver/ui/Offset.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "platform/MessageBox.h"
#include "tillserver/SrvForms.h"
#include "tillserver/ui/Help.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfmOffset::TfmOffset(std::int32_t counter, QWidget* parent)
    : TSrvDialog(hcOffset, parent), counter_(counter) {
    lblOffset = new QLabel(tr("Offset:"), this);
    eOffset = new QLineEdit(QString::number(counter), this);
    BitBtnOK = new QPushButton(tr("OK"), this);
    BitBtnCancel = new QPushButton(tr("Cancel"), this);
    auto* row = new QHBoxLayout;
    row->addWidget(lblOffset);
    row->addWidget(eOffset);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(ButtonRow({BitBtnOK, BitBtnCancel}));
    connect(BitBtnOK, &QPushButton::clicked, this, &TfmOffset::BitBtnOKClick);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmOffset::BitBtnOKClick() {
    std::int32_t value;
    if (!ParseOffset(FromQString(eOffset->text()), value)) {
        ShowMsg(this, "Bad number!", mkError, MB_OK);
        eOffset->setFocus();
        return;
    }
    counter_ = value;
    accept();
}

bool TfmOffset::Execute(std::int32_t& counter, QWidget* parent) {
    TfmOffset form(counter, parent);
    if (form.exec() != QDialog::Accepted) return false;
    counter = form.Counter();
    return true;
}
