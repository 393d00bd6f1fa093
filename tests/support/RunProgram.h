// Runs another program for a test (a public reader of a file format, a tool
// that writes one) and takes what it printed.
#pragma once

#include <string>
#include <vector>

// The command line's standard output and error, and its exit status (as
// pclose gives it) in `status`.
std::string RunProgram(const std::vector<std::string>& argv, int& status);
