#include "platform/KeepAwake.h"

bool KeepSystemAwake() { return false; }
