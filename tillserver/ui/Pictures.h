// The pictures of tillserver: the tray icon of a running and of a stopped
// server, and the picture of each menu item by its tag. Drawn, not loaded,
// so the program needs no image files beside it.
#pragma once

#include <QIcon>

QIcon TrayPicture(bool running);
// Tags 1..12 as the tray menu gives them; an unknown tag gives no picture.
QIcon MenuPicture(int tag);
