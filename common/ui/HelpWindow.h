// A program's help: one window with the program's help text (HTML), whose
// sections carry anchors "ctx<n>" named by the help contexts of the forms.
// One window per program, made on first use.
#pragma once

#include <QString>

class QWidget;

// Shows the help window at the section of the context; the title and text
// are taken when the window is made.
void ShowHelpWindow(const QString& title, const char* htmlUtf8, int context);
// The help window, when it has been shown.
QWidget* HelpWindow();
// Frees the help window; the main form does so when it goes.
void FreeHelp();
