#include "common/ui/LinkLabel.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

TLinkLabel::TLinkLabel(const QString& text, const QString& url, QWidget* parent)
    : QLabel(text, parent), url_(url) {
    setCursor(Qt::PointingHandCursor);
    SetColour(Qt::black);
}

void TLinkLabel::SetColour(const QColor& colour) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    setPalette(palette);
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
    if (BlackWhenClicked) SetColour(Qt::black);
    QDesktopServices::openUrl(QUrl(url_));
    emit Opened(url_);
    QLabel::mouseReleaseEvent(e);
}

const TSupplierContact& SupplierContact() {
    static const TSupplierContact contact{
        {
            "Merovo Systems Ltd.",
            "1 Example Str., 1000 Sofia, Bulgaria",
            "Tel.: +359 2 000 00 00",
            "Fax: +359 2 000 00 01",
        },
        "support@merovo.example",
        "https://www.merovo.example",
    };
    return contact;
}

TAboutLines AddAboutLines(QVBoxLayout* layout, QWidget* parent, const QPixmap& icon) {
    auto* picture = new QLabel(parent);
    picture->setPixmap(icon);
    auto* title = new QLabel(ToQString(ApplicationTitle()), parent);
    title->setObjectName("ProductName");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* head = new QHBoxLayout;
    head->addWidget(picture);
    head->addWidget(title, 1);
    layout->addLayout(head);
    const TSupplierContact& contact = SupplierContact();
    for (const char* line : contact.Lines)
        layout->addWidget(new QLabel(QString::fromUtf8(line), parent));
    auto* email = new TLinkLabel(QString("E-mail: ") + contact.EMail,
                                 QString("mailto:") + contact.EMail, parent);
    email->setObjectName("lblEMail");
    auto* web = new TLinkLabel(contact.Web, contact.Web, parent);
    web->setObjectName("lblWeb");
    layout->addWidget(email);
    layout->addWidget(web);
    return {title, email, web};
}
