// One of the system's programs run as a child process for a test: its files
// in a folder of its own (MEROVO_DIR), headless (QT_QPA_PLATFORM=offscreen),
// with the given arguments and a text on its standard input. Waits run the
// Qt event loop, so that peers in the test process (a server engine) keep
// working while the child talks to them. A child still running at the end
// is killed.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

class TChildProgram {
public:
    // std::runtime_error when the program cannot be started.
    TChildProgram(const std::string& program, const std::string& dir, std::vector<std::string> args = {},
                  const std::string& input = {});
    ~TChildProgram();
    TChildProgram(const TChildProgram&) = delete;
    TChildProgram& operator=(const TChildProgram&) = delete;

    pid_t Pid() const { return pid_; }
    // The exit status once the program has ended within the bound (128 +
    // the signal for a killed one), else -1.
    int Wait(int timeoutMs = 10000);
    bool Alive();
    void Signal(int sig);

private:
    bool Reap(bool block);

    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
};

// The log a program writes in its folder, "" before its first line.
std::string ChildLog(const std::string& dir, const std::string& name);
// The text turned up in that log after its first `from` bytes within the
// bound (the Qt event loop runs meanwhile).
bool WaitChildLog(const std::string& dir, const std::string& name, const std::string& text,
                  std::size_t from, int timeoutMs = 60000);
