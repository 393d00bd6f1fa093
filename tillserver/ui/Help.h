// tillserver's help: one window with a section for the program and one for
// each dialog, found by the dialog's help context.
#pragma once

#include "common/ui/HelpWindow.h"


enum : int {
    hcMain = 0,
    hcAccess = 210,
    hcOffset = 220,
    hcPorts = 230,
    hcStatus = 260,
};

// Shows the help window (made on first use) at the section of the context;
// HelpWindow() and FreeHelp() of common/ui/HelpWindow.h reach it.
void ShowHelp(int context);
