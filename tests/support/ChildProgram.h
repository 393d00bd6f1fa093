// A program of the system run by a test: in its own folder (MEROVO_DIR),
// headless (QT_QPA_PLATFORM=offscreen), with a pipe to its standard input.
// A program still running when the object goes is killed.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class TChildProgram {
public:
    // Raises std::runtime_error when the program cannot be started.
    TChildProgram(const std::string& program, const std::string& dir, std::vector<std::string> args,
                  const std::string& input = {}, const std::vector<std::string>& extraEnv = {});
    ~TChildProgram();
    TChildProgram(const TChildProgram&) = delete;
    TChildProgram& operator=(const TChildProgram&) = delete;

    // The exit status once the program has ended within the bound (128 +
    // the signal when a signal ended it), else -1.
    int Wait(int timeoutMs = 10000);
    bool Alive();
    void Signal(int sig);
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};
