#include "backoffice/ui/About.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"

#include <QApplication>
#include <QFrame>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About");
    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* inner = new QVBoxLayout(panel);
    Img = new QLabel(panel);
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    Img->setPixmap(icon.pixmap(48, 48));
    ProdName = new QLabel(ToQString(ApplicationTitle()), panel);
    QFont big = ProdName->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    ProdName->setFont(big);
    inner->addWidget(Img, 0, Qt::AlignHCenter);
    inner->addWidget(ProdName, 0, Qt::AlignHCenter);
    for (const char* line : {"Merovo", "ул. Цар Симеон 1, 1000 София", "Тел.: +359 2 000 00 00", "Факс: +359 2 000 00 01"})
        inner->addWidget(new QLabel(QString::fromUtf8(line), panel), 0, Qt::AlignHCenter);
    lblLINK = new TLinkLabel("https://merovo.example", "https://merovo.example", panel);
    lblLINK->BlackWhenClicked = true;
    inner->addWidget(lblLINK, 0, Qt::AlignHCenter);
    OKButton = new QPushButton("OK", this);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);
    setFixedSize(sizeHint());
}
