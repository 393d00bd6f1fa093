// The tray's popup menu: a menu whose left margin shows the program's name
// written upwards in white bold Arial 15 on a gradient from yellow to dark
// yellow.
#pragma once

#include "common/ui/MarginMenu.h"

class TTrayMenu : public TMarginMenu {
    Q_OBJECT
public:
    static constexpr int kMarginWidth = 22;

    explicit TTrayMenu(const QString& displayName, QWidget* parent = nullptr);
};
