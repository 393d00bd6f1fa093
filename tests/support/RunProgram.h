// Running another program from a test: its output and exit status.
#pragma once

#include <string>
#include <vector>

// Runs argv (through the shell, every word quoted); standard output and
// standard error together, and the wait status in `status`.
std::string RunProgram(const std::vector<std::string>& argv, int& status);
