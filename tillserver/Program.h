// The program body's step that needs no widgets: the quit switch.
#pragma once

#include "common/PrmProc.h"

#include <iosfwd>
#include <string>

// The switch Q asks a running copy to quit with the server password. Its
// value is the password; given without one ("-Q"), the password is read as
// one line of `in` (standard input: without echo on a terminal), so that it
// never shows in the process list. False when the switch is not given.
bool QuitSwitch(const TParamList& params, std::string& password, std::istream& in);
