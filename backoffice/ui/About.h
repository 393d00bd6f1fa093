// The About box: the program's title and icon, who makes it and where, and
// a link to the maker's web site that opens in the browser.
#pragma once

#include "common/ui/LinkLabel.h"

#include <QDialog>
#include <QLabel>

class QPushButton;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QLabel* ProdName;
    QLabel* Img;
    TLinkLabel* lblLINK;
    QPushButton* OKButton;
};
