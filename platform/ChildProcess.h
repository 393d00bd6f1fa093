// Starting one of the system's programs as a child process (the scripts'
// helpers, the tests and benchmarks that run a program beside themselves).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Starts the program with the arguments, in this process's environment with
// each "NAME=value" of `settings` in place of the variable of that name, and
// with stdinFd (when not -1) as its standard input. std::runtime_error when
// it cannot be started.
pid_t StartChildProcess(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& settings, int stdinFd = -1);
