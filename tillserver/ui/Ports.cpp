#include "tillserver/ui/Ports.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "platform/MessageBox.h"
#include "tillserver/ui/Help.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfmPorts::TfmPorts(const TPortsChoice& current, const std::vector<std::string>& ports,
                   QWidget* parent)
    : TSrvDialog(hcPorts, parent), choice_(current) {
    gbCom = new QGroupBox(tr(" COM Settings "), this);
    gbSocket = new QGroupBox(tr(" Socket Settings "), this);
    lblComPort = new QLabel(tr("ComPort:"), gbCom);
    lblSpeed = new QLabel(tr("&Speed:"), gbCom);
    lblIPPort = new QLabel(tr("&IP Port:"), gbSocket);
    cbComPort = new QComboBox(gbCom);
    cbSpeed = new QComboBox(gbCom);
    eIPPort = new QLineEdit(gbSocket);
    lblComPort->setBuddy(cbComPort);
    lblSpeed->setBuddy(cbSpeed);
    lblIPPort->setBuddy(eIPPort);
    BitBtnOK = new QPushButton(tr("&OK"), this);
    BitBtnCancel = new QPushButton(tr("&Cancel"), this);

    for (const std::string& port : ports)
        cbComPort->addItem(ToQString(port));
    cbComPort->setCurrentIndex(cbComPort->findText(ToQString(current.Port)));
    for (const std::string& speed : SpeedTexts())
        cbSpeed->addItem(QString::fromStdString(speed));
    int speedRow = cbSpeed->findText(QString::number(current.Speed));
    cbSpeed->setCurrentIndex(speedRow >= 0 ? speedRow : cbSpeed->findText("4800"));
    eIPPort->setText(QString::number(current.TcpPort));

    auto* com = new QFormLayout(gbCom);
    com->addRow(lblComPort, cbComPort);
    com->addRow(lblSpeed, cbSpeed);
    auto* socket = new QFormLayout(gbSocket);
    socket->addRow(lblIPPort, eIPPort);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbCom);
    layout->addWidget(gbSocket);
    layout->addLayout(ButtonRow({BitBtnOK, BitBtnCancel}));
    connect(BitBtnOK, &QPushButton::clicked, this, &TfmPorts::BitBtnOKClick);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmPorts::BitBtnOKClick() {
    TPortsChoice choice;
    std::string message;
    TPortsField bad =
        CheckPortsInput(FromQString(cbComPort->currentText()), FromQString(cbSpeed->currentText()),
                        FromQString(eIPPort->text()), choice, message);
    if (bad != TPortsField::None) {
        ShowMsg(this, message, mkError, MB_OK);
        QWidget* field = bad == TPortsField::ComPort ? static_cast<QWidget*>(cbComPort)
                         : bad == TPortsField::Speed ? static_cast<QWidget*>(cbSpeed)
                                                     : static_cast<QWidget*>(eIPPort);
        field->setFocus();
        return;
    }
    choice_ = choice;
    accept();
}

bool TfmPorts::Execute(TPortsChoice& choice, const std::vector<std::string>& ports,
                       QWidget* parent) {
    TfmPorts form(choice, ports, parent);
    if (form.exec() != QDialog::Accepted) return false;
    choice = form.Choice();
    return true;
}
