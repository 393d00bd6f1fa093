// The About box: the program's title and icon and the supplier's contacts,
// whose e-mail and web addresses open when clicked.
#pragma once

#include "common/ui/Dialog.h"

class QLabel;
class QPushButton;
class TLinkLabel;

class TAboutBox : public TDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QLabel* ProductName;
    TLinkLabel* lblEMail;
    TLinkLabel* lblWeb;
    QPushButton* OKButton;
};
