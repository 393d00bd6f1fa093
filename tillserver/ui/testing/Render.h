// Renders of tillserver's windows: see tests/support/Render.h.
#pragma once

#include "tests/support/Render.h"
