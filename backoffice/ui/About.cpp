#include "backoffice/ui/About.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

TLinkLabel::TLinkLabel(const QString& url, QWidget* parent) : QLabel(url, parent), Url(url) {
    setCursor(Qt::PointingHandCursor);
    SetColour(Qt::black);
}

void TLinkLabel::SetColour(const QColor& c) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c);
    setPalette(p);
}

void TLinkLabel::enterEvent(QEnterEvent* e) {
    SetColour(Qt::blue);
    QLabel::enterEvent(e);
}

void TLinkLabel::leaveEvent(QEvent* e) {
    SetColour(Qt::black);
    QLabel::leaveEvent(e);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
    SetColour(Qt::black);
    if (e->button() == Qt::LeftButton) {
        QDesktopServices::openUrl(QUrl(Url));
        emit Opened(Url);
    }
    QLabel::mouseReleaseEvent(e);
}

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
    lblLINK = new TLinkLabel("https://merovo.example", panel);
    inner->addWidget(lblLINK, 0, Qt::AlignHCenter);
    OKButton = new QPushButton("OK", this);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);
    setFixedSize(sizeHint());
}
