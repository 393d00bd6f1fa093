#include "common/ui/LinkLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

TLinkLabel::TLinkLabel(const QString& text, const QString& url, QWidget* parent) : QLabel(text, parent), url_(url) {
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
