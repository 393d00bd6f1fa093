<<<<<<<< HEAD:tillserver/ui/testing/Render.h
// Renders of tillserver's windows: see tests/support/Render.h.
========
// Renders of the programs' windows for a person to look at: PNG files below
// the build folder's renders/.
>>>>>>>> main:tests/support/Render.h
#pragma once

#include "tests/support/Render.h"
