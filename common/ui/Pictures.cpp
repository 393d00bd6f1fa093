#include "common/ui/Pictures.h"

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

QIcon ServiceTrayPicture(bool running, const QString& glyph) {
    return BadgeIcon(running ? QColor(0x00, 0x80, 0x00) : QColor(0xC0, 0x00, 0x00), glyph, true);
}

QIcon ServiceMenuPicture(int tag) {
    struct TPicture {
        int Tag;
        QColor Colour;
        const char* Glyph;
    };
    static const TPicture pictures[] = {
        {1, QColor(0x8B, 0x6B, 0x00), "A"},      {2, QColor(0x33, 0x66, 0x99), "#"},
        {3, QColor(0x33, 0x66, 0x99), "S"},      {4, QColor(0x33, 0x66, 0x99), "E"},
        {5, QColor(0x33, 0x66, 0x99), "R"},      {6, QColor(0x55, 0x55, 0xAA), "?"},
        {7, QColor(0x00, 0x80, 0x00), "\u25B6"}, {8, QColor(0xC0, 0x00, 0x00), "\u25A0"},
        {9, QColor(0x66, 0x66, 0x66), "\u00D7"}, {10, QColor(0x00, 0x80, 0x80), "i"},
        {11, QColor(0x80, 0x40, 0x00), "D"},     {12, QColor(0x80, 0x40, 0x00), "O"},
    };
    for (const TPicture& p : pictures)
        if (p.Tag == tag) return BadgeIcon(p.Colour, QString::fromUtf8(p.Glyph));
    return {};
}
