#include "tillserver/ui/TrayMenu.h"

#include <QLinearGradient>
#include <QPainter>

TTrayMenu::TTrayMenu(const QString& displayName, QWidget* parent)
    : QMenu(parent), displayName_(displayName) {
    setContentsMargins(kMarginWidth, 0, 0, 0);
}

void TTrayMenu::paintEvent(QPaintEvent* e) {
    QMenu::paintEvent(e);
    QPainter p(this);
    const QRect strip(0, 0, kMarginWidth, height());
    QLinearGradient gradient(strip.bottomLeft(), strip.topLeft());
    gradient.setColorAt(0, QColor(0xFF, 0xFF, 0x00));
    gradient.setColorAt(1, QColor(0x80, 0x80, 0x00));
    p.fillRect(strip, gradient);
    QFont font("Arial");
    font.setBold(true);
    font.setPixelSize(15);
    p.setFont(font);
    p.setPen(Qt::white);
    // Upwards from the bottom: turned a quarter to the left around the strip.
    p.translate(0, height());
    p.rotate(-90);
    p.drawText(QRect(4, 0, height() - 8, kMarginWidth), Qt::AlignLeft | Qt::AlignVCenter,
               displayName_);
}
