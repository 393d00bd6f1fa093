// tillserver's help: one window with a section for the program and one for
// each dialog, found by the dialog's help context.
#pragma once

class QWidget;

enum : int {
    hcMain = 0,
    hcAccess = 210,
    hcOffset = 220,
    hcPorts = 230,
    hcStatus = 260,
};

// Shows the help window (made on first use) at the section of the context.
void ShowHelp(int context);
// The help window, when it has been shown.
QWidget* HelpWindow();
// Frees the help window; the main form does so when it goes.
void FreeHelp();
