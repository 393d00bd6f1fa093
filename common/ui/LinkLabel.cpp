#include "common/ui/LinkLabel.h"

#include <QDesktopServices>
#include <QUrl>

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

TLinkLabel::TLinkLabel(const QString& text, const QString& url, QWidget* parent)
    : QLabel(text, parent), url_(url) {
    setCursor(Qt::PointingHandCursor);
    SetColour(Qt::black);
}

QColor TLinkLabel::Colour() const {
    return palette().color(QPalette::WindowText);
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
    SetColour(Qt::black);
    QDesktopServices::openUrl(QUrl(url_));
    QLabel::mouseReleaseEvent(e);
}
