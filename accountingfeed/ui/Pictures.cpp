#include "accountingfeed/ui/Pictures.h"

#include "common/ui/Pictures.h"

QIcon FeedTrayPicture(bool connected) {
    return ServiceTrayPicture(connected, "A");
}

QIcon FeedMenuPicture(int tag) {
    switch (tag) {
    case 1:  // password
    case 6:  // help
    case 7:  // start
    case 8:  // stop
    case 9:  // exit
    case 10: // status
        return ServiceMenuPicture(tag);
    case 3: // export file
        return BadgeIcon(QColor(0x33, 0x66, 0x99), "F");
    case 5: // ECRs
        return ServiceMenuPicture(4);
    case 11: // export now
        return BadgeIcon(QColor(0x80, 0x40, 0x00), QString::fromUtf8("\u21E5"));
    default:
        return BadgeIcon(QColor(0x99, 0x99, 0x99), QString::fromUtf8("\u2022"));
    }
}
