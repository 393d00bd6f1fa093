// Running with a tray or headless. Where there is no display (no DISPLAY,
// no WAYLAND_DISPLAY) and no platform was chosen, a program runs on Qt's
// offscreen platform: no tray icon, no window anyone sees, and message
// boxes go to standard error, since no one could answer them.
#pragma once

// Before the QApplication is made.
void ChooseHeadlessPlatform();
// After it is made: the platform is offscreen or minimal.
bool HeadlessPlatform();
