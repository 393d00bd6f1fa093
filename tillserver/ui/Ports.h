// The Ports dialog: the serial port and its speed, and the TCP port of the
// server. Every field is checked before any is taken.
#pragma once

#include "tillserver/SrvForms.h"
#include "tillserver/ui/SrvDialog.h"

#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmPorts : public TSrvDialog {
    Q_OBJECT
public:
    // ports: the ports to offer (ListSerialPorts); the current one is
    // selected when it is among them.
    TfmPorts(const TPortsChoice& current, const std::vector<std::string>& ports,
             QWidget* parent = nullptr);

    // Shown modally; on OK `choice` takes all three fields.
    static bool Execute(TPortsChoice& choice, const std::vector<std::string>& ports,
                        QWidget* parent = nullptr);

    const TPortsChoice& Choice() const { return choice_; }

    QGroupBox* gbCom;
    QGroupBox* gbSocket;
    QLabel* lblComPort;
    QLabel* lblSpeed;
    QLabel* lblIPPort;
    QComboBox* cbComPort;
    QComboBox* cbSpeed;
    QLineEdit* eIPPort;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnCancel;

private:
    void BitBtnOKClick();

    TPortsChoice choice_;
};
