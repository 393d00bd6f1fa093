// accountingfeed's pictures: the tray icon of a stopped (0) and a connected
// (1) program, and the pictures of the menu items by their tags.
#pragma once

#include <QIcon>

QIcon FeedTrayPicture(bool connected);
// Tags 1..11 of the picture strip; any other tag gives the default picture.
QIcon FeedMenuPicture(int tag);
