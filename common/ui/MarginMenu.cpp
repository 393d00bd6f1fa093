#include "common/ui/MarginMenu.h"

#include <QLinearGradient>
#include <QPainter>

TMarginMenu::TMarginMenu(const QString& displayName, const TMenuMargin& margin, QWidget* parent)
    : QMenu(parent), displayName_(displayName), margin_(margin) {
    setContentsMargins(margin_.Width, 0, 0, 0);
}

void TMarginMenu::paintEvent(QPaintEvent* e) {
    QMenu::paintEvent(e);
    QPainter p(this);
    const QRect strip(0, 0, margin_.Width, height());
    QLinearGradient gradient(strip.bottomLeft(), strip.topLeft());
    gradient.setColorAt(0, margin_.Bottom);
    gradient.setColorAt(1, margin_.Top);
    p.fillRect(strip, gradient);
    QFont font("Arial");
    font.setBold(true);
    font.setPixelSize(margin_.FontPixelSize);
    p.setFont(font);
    p.setPen(Qt::white);
    // Upwards from the bottom: turned a quarter to the left around the strip.
    p.translate(0, height());
    p.rotate(-90);
    p.drawText(QRect(margin_.TextOffset, 0, height() - 2 * margin_.TextOffset, margin_.Width),
               Qt::AlignLeft | Qt::AlignVCenter, displayName_);
}
