// Keeping the machine from going to sleep while a service runs. Linux offers
// no call a plain program can make for this, so the call does nothing and says
// so; it never shows an error.
#pragma once

// True when the machine was asked to stay awake for the life of the process.
bool KeepSystemAwake();
