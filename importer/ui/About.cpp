#include "importer/ui/About.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/LinkLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TAboutBox::TAboutBox(QWidget* parent) : TDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle("About");
    ProgramIcon = new QLabel(this);
    ProgramIcon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    ProductName = new QLabel(ToQString(ApplicationTitle()), this);
    ProductName->setObjectName("ProductName");
    QFont bold = ProductName->font();
    bold.setBold(true);
    ProductName->setFont(bold);
    auto* head = new QHBoxLayout;
    head->addWidget(ProgramIcon);
    head->addWidget(ProductName, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    const TSupplierContact& contact = SupplierContact();
    for (const char* line : contact.Lines)
        layout->addWidget(new QLabel(QString::fromUtf8(line), this));
    lblEMail = new TLinkLabel(QString("E-mail: ") + contact.EMail,
                              QString("mailto:") + contact.EMail, this);
    lblEMail->setObjectName("lblEMail");
    lblWeb = new TLinkLabel(contact.Web, contact.Web, this);
    lblWeb->setObjectName("lblWeb");
    layout->addWidget(lblEMail);
    layout->addWidget(lblWeb);
    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addStretch();
    layout->addLayout(buttons);
}
