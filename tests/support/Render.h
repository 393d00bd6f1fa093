// Renders of the programs' windows for a person to look at: PNG files below
// the build folder's renders/.
#pragma once

#include "tests/support/TempDir.h"

#include <QDir>
#include <QWidget>

inline void RenderToPng(QWidget& widget, const char* name) {
    const QString dir = QString::fromStdString(BuildDir() + "/renders");
    QDir().mkpath(dir);
    widget.grab().save(dir + "/" + name + ".png");
}
