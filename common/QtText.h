// Program text (Windows-1251) to and from the Unicode of the user interface.
#pragma once

#include "platform/CodePage.h"

#include <QString>
#include <string>

inline QString ToQString(const std::string& ansi) {
    return QString::fromUtf8(Win1251ToUtf8(ansi));
}

inline std::string FromQString(const QString& text) {
    return Utf8ToWin1251(text.toUtf8().toStdString());
}
