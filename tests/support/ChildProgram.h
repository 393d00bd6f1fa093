// One of the system's programs run by a test as a child process: its files
// in a folder of the test's own (MEROVO_DIR), offscreen, with a text on its
// standard input. Killed when the test is done with it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class TChildProgram {
public:
    TChildProgram(const std::string& program, const std::string& dir, std::vector<std::string> args,
                  const std::string& input = {});
    ~TChildProgram();
    TChildProgram(const TChildProgram&) = delete;
    TChildProgram& operator=(const TChildProgram&) = delete;

    // The exit status once the program has ended within the bound, else -1.
    int Wait(int timeoutMs = 10000);
    bool Alive();
    void Signal(int sig);

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};
