// Places a service's main window around the centre of its monitor, 5 pixels
// from the centre lines, by program name; other names leave it where it is.
#pragma once

#include <string>

class QWidget;

void PlaceWindow(const std::string& programName, QWidget* form);
