// The pictures of the programs' trays and menus: round or square badges with
// a glyph, drawn rather than loaded, so that no program needs image files
// beside it; and the pictures of the tray services' menu items by tag.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// A badge at 16, 22 and 32 pixels: the colour, a darker rim, the glyph in white.
QIcon BadgeIcon(const QColor& colour, const QString& glyph, bool round = false);

// The tray icon of a service: green while running, red while stopped, with
// the glyph (the program's initial).
QIcon ServiceTrayPicture(bool running, const QString& glyph);
// The services' menu pictures: 1 password, 2 offset, 3 server, 4 ECRs,
// 5 documents and receipts, 6 help, 7 start, 8 stop, 9 exit, 10 status,
// 11 departments, 12 further settings; another tag gives no picture.
QIcon ServiceMenuPicture(int tag);
