#include "tillserver/ui/TrayMenu.h"

TTrayMenu::TTrayMenu(const QString& displayName, QWidget* parent)
    : TMarginMenu(displayName, {kMarginWidth, QColor(0xFF, 0xFF, 0x00), QColor(0x80, 0x80, 0x00), 15, 4}, parent) {}
