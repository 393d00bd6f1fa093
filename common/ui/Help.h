// A program's help: one window with the program's help text (HTML), a
// section per help context, found by the anchor "ctx<context>". Made on
// first use; the main form frees it when it goes.
#pragma once

#include <QString>

class QWidget;

// Shows the window (made on first use with the title and text) at the
// section of the context.
void ShowProgramHelp(const QString& title, const QString& html, int context);
// The help window, when it has been shown.
QWidget* ProgramHelpWindow();
void FreeProgramHelp();
