// A stand-in program folder for language tests: the language modules the
// build made for the program "langprobe", copied into a test folder.
#pragma once

#include "tests/support/TempDir.h"

#include <initializer_list>
#include <string>

// Copies langprobe.<ext> from modulesDir into the folder and returns the
// path of the (absent) executable they belong to.
std::string InstallLanguageProbe(const TTempDir& dir, const std::string& modulesDir,
                                 std::initializer_list<const char*> exts = {"bgr", "enu"});
