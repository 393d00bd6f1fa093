#include "common/ui/TrayMenu.h"

#include <QLinearGradient>
#include <QPainter>

TTrayMenu::TTrayMenu(TTrayMenuMargin margin, QWidget* parent) : QMenu(parent), margin_(std::move(margin)) {
    setContentsMargins(margin_.Width, 0, 0, 0);
}

void TTrayMenu::paintEvent(QPaintEvent* e) {
    QMenu::paintEvent(e);
    QPainter p(this);
    const QRect strip(0, 0, margin_.Width, height());
    QLinearGradient gradient(strip.bottomLeft(), strip.topLeft());
    gradient.setColorAt(0, margin_.Bottom);
    gradient.setColorAt(1, margin_.Top);
    p.fillRect(strip, gradient);
    p.setClipRect(strip);
    QFont font("Arial");
    font.setBold(true);
    font.setPixelSize(margin_.FontPixelSize);
    p.setFont(font);
    p.setPen(Qt::white);
    // Upwards from the bottom: turned a quarter to the left around the strip.
    p.translate(0, height());
    p.rotate(-90);
    p.drawText(QRect(5, 0, height() - 10, margin_.Width), Qt::AlignLeft | Qt::AlignVCenter, margin_.Text);
}
