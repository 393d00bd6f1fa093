#include "accountingfeed/ui/Pictures.h"

#include "common/ui/Badge.h"

QIcon FeedTrayPicture(bool connected) {
    return BadgeIcon(connected ? QColor(0x00, 0x80, 0x80) : QColor(0x80, 0x80, 0x80), "A", true);
}

QIcon FeedMenuPicture(int tag) {
    struct TPicture {
        int Tag;
        QColor Colour;
        const char* Glyph;
    };
    static const TPicture pictures[] = {
        {1, QColor(0x8B, 0x6B, 0x00), "*"},      {2, QColor(0x8B, 0x6B, 0x00), "#"},
        {3, QColor(0x33, 0x66, 0x99), "F"},      {4, QColor(0x33, 0x66, 0x99), "T"},
        {5, QColor(0x00, 0x80, 0x80), "E"},      {6, QColor(0x55, 0x55, 0xAA), "?"},
        {7, QColor(0x00, 0x80, 0x00), "\u25B6"}, {8, QColor(0xC0, 0x00, 0x00), "\u25A0"},
        {9, QColor(0x66, 0x66, 0x66), "\u00D7"}, {10, QColor(0x00, 0x55, 0x55), "i"},
        {11, QColor(0x80, 0x40, 0x00), "\u21E5"},
    };
    for (const TPicture& p : pictures)
        if (p.Tag == tag) return BadgeIcon(p.Colour, QString::fromUtf8(p.Glyph));
    return BadgeIcon(QColor(0x99, 0x99, 0x99), QString::fromUtf8("\u2022"));
}
