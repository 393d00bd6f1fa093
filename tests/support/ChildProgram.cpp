#include "tests/support/ChildProgram.h"

#include "tests/support/WaitFor.h"

#include <csignal>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TChildProgram::TChildProgram(const std::string& program, const std::string& dir, std::vector<std::string> args,
                             const std::string& input) {
    std::vector<std::string> env{"MEROVO_DIR=" + dir, "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) {
        std::string var = *e;
        if (var.rfind("MEROVO_DIR=", 0) != 0 && var.rfind("QT_QPA_PLATFORM=", 0) != 0) env.push_back(var);
    }
    args.insert(args.begin(), program);
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int in[2];
    if (pipe(in) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    const int err = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (err != 0) {
        ::close(in[1]);
        throw std::runtime_error("cannot start " + program);
    }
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
