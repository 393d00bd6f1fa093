#include "tests/support/ChildProgram.h"

#include "platform/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

TChildProgram::TChildProgram(const std::string& program, const std::string& dir, std::vector<std::string> args,
                             const std::string& input) {
    int in[2];
    if (pipe(in) != 0) throw std::runtime_error("pipe");
    try {
        pid_ = StartChildProcess(program, args, {"MEROVO_DIR=" + dir, "QT_QPA_PLATFORM=offscreen"}, in[0]);
    } catch (...) {
        ::close(in[0]);
        ::close(in[1]);
        throw;
    }
    ::close(in[0]);
    if (!input.empty()) [[maybe_unused]]
        auto n = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
}

TChildProgram::~TChildProgram() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        Reap(true);
    }
}

bool TChildProgram::Reap(bool block) {
    if (exited_) return true;
    int status = 0;
    if (waitpid(pid_, &status, block ? 0 : WNOHANG) != pid_) return false;
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

int TChildProgram::Wait(int timeoutMs) {
    return WaitFor([this] { return Reap(false); }, timeoutMs) ? status_ : -1;
}

bool TChildProgram::Alive() {
    return !Reap(false);
}

void TChildProgram::Signal(int sig) {
    if (!exited_) kill(pid_, sig);
}

std::string ChildLog(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name + ".log";
    return FileExists(path) ? ReadFileBytes(path) : "";
}

bool WaitChildLog(const std::string& dir, const std::string& name, const std::string& text,
                  std::size_t from, int timeoutMs) {
    return WaitFor([&] { return ChildLog(dir, name).find(text, from) != std::string::npos; },
                   timeoutMs);
}
