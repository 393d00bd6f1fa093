#include "common/ui/ConCfg.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "platform/MessageBox.h"
#include "platform/NumText.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

std::optional<std::uint16_t> ConCfgPort(const std::string& text) {
    std::int64_t v = 0;
    if (!TryStrToInt64(text, v)) return 0;
    if (v < 0 || v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

TfmConCfg::TfmConCfg(QWidget* parent) : QDialog(parent) {
    setObjectName("fmConCfg");
    setWindowTitle("Configure Connection");
    eIP = new QLineEdit(this);
    eIP->setObjectName("eIP");
    eIP->setMaxLength(255);
    ePort = new QLineEdit(this);
    ePort->setObjectName("ePort");
    auto* form = new QFormLayout;
    form->addRow(new QLabel("Server IP Address:", this), eIP);
    form->addRow(new QLabel("Server IP Port:", this), ePort);
    auto* buttons = new QDialogButtonBox(this);
    BitBtnOK = buttons->addButton(QDialogButtonBox::Ok);
    BitBtnOK->setObjectName("BitBtnOK");
    BitBtnCancel = buttons->addButton(QDialogButtonBox::Cancel);
    BitBtnCancel->setObjectName("BitBtnCancel");
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(300);
}

void TfmConCfg::SetValues(const std::string& host, std::uint16_t port) {
    eIP->setText(ToQString(host));
    ePort->setText(QString::number(port));
}

void TfmConCfg::BitBtnOKClick() {
    std::optional<std::uint16_t> port = ConCfgPort(FromQString(ePort->text()));
    if (!port) {
        ShowMsg(this, "The port must be a number from 0 to 65535.", mkError, MB_OK);
        ePort->setFocus();
        return;
    }
    host_ = FromQString(eIP->text());
    port_ = *port;
    accept();
}

bool TfmConCfg::Execute(std::string& host, std::uint16_t& port, QWidget* parent) {
    TfmConCfg form(parent);
    form.SetValues(host, port);
    if (form.exec() != QDialog::Accepted) return false;
    host = form.Host();
    port = form.Port();
    return true;
}
