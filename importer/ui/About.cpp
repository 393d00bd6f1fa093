#include "importer/ui/About.h"

#include "common/ui/LinkLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TAboutBox::TAboutBox(QWidget* parent) : TDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle("About");
    auto* layout = new QVBoxLayout(this);
    TAboutLines about = AddAboutLines(layout, this, QApplication::windowIcon().pixmap(32, 32));
    ProductName = about.ProductName;
    lblEMail = about.EMail;
    lblWeb = about.Web;
    lblEMail->BlackWhenClicked = lblWeb->BlackWhenClicked = true;
    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addStretch();
    layout->addLayout(buttons);
}
