#include "common/ui/Badge.h"

#include <QPainter>
#include <QPixmap>

namespace {

QPixmap Badge(int size, const QColor& colour, const QString& glyph, bool round) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(colour.darker(150));
    p.setBrush(colour);
    const QRectF box(0.5, 0.5, size - 1.0, size - 1.0);
    if (round)
        p.drawEllipse(box);
    else
        p.drawRoundedRect(box, size / 5.0, size / 5.0);
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(size * 2 / 3);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, glyph);
    return pixmap;
}

} // namespace

QIcon BadgeIcon(const QColor& colour, const QString& glyph, bool round) {
    QIcon icon;
    for (int size : {16, 22, 32})
        icon.addPixmap(Badge(size, colour, glyph, round));
    return icon;
}
