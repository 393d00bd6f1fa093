#include "tillserver/ui/Pictures.h"

#include "common/ui/Pictures.h"

QIcon TrayPicture(bool running) {
    return ServiceTrayPicture(running, "T");
}

QIcon MenuPicture(int tag) {
    const QColor blue(0x33, 0x66, 0x99), brown(0x80, 0x40, 0x00);
    switch (tag) {
    case 3:
        return BadgeIcon(blue, "P");
    case 4:
        return BadgeIcon(blue, "C");
    case 5:
        return ServiceMenuPicture(10);
    case 11:
        return BadgeIcon(brown, "S");
    case 12:
        return BadgeIcon(brown, "T");
    case 1:
    case 2:
    case 6:
    case 7:
    case 8:
    case 9:
        return ServiceMenuPicture(tag);
    default:
        return {};
    }
}
