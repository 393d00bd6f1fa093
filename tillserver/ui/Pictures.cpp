#include "tillserver/ui/Pictures.h"

#include "common/ui/Badge.h"

QIcon TrayPicture(bool running) {
    return BadgeIcon(running ? QColor(0x00, 0x80, 0x00) : QColor(0xC0, 0x00, 0x00), "T", true);
}

QIcon MenuPicture(int tag) {
    struct TPicture {
        int Tag;
        QColor Colour;
        const char* Glyph;
    };
    static const TPicture pictures[] = {
        {1, QColor(0x8B, 0x6B, 0x00), "A"},      {2, QColor(0x33, 0x66, 0x99), "#"},
        {3, QColor(0x33, 0x66, 0x99), "P"},      {4, QColor(0x33, 0x66, 0x99), "C"},
        {5, QColor(0x00, 0x80, 0x80), "i"},      {6, QColor(0x55, 0x55, 0xAA), "?"},
        {7, QColor(0x00, 0x80, 0x00), "\u25B6"}, {8, QColor(0xC0, 0x00, 0x00), "\u25A0"},
        {9, QColor(0x66, 0x66, 0x66), "\u00D7"}, {11, QColor(0x80, 0x40, 0x00), "S"},
        {12, QColor(0x80, 0x40, 0x00), "T"},
    };
    for (const TPicture& p : pictures)
        if (p.Tag == tag) return BadgeIcon(p.Colour, QString::fromUtf8(p.Glyph));
    return {};
}
