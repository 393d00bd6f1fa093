// The programs' small pictures, drawn rather than loaded so that no image
// files have to sit beside the programs: a coloured badge with a white
// glyph, in the sizes of menus and tray icons.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// A square badge (rounded corners) or a round one, 16, 22 and 32 pixels.
QIcon BadgeIcon(const QColor& colour, const QString& glyph, bool round = false);
