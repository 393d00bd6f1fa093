#include "tools/ecrsim/EcrSimProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TEcrSimProcess::TEcrSimProcess(const std::string& program, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program);
    }
    std::string line = ReadLine(10000);
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("ecrsim said: " + line);
    port_ = line.substr(5);
}

TEcrSimProcess::~TEcrSimProcess() {
    if (pid_ > 0) Kill(SIGTERM);
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
}

void TEcrSimProcess::Send(const std::string& command) {
    std::string line = command + "\n";
    [[maybe_unused]] ssize_t n = write(in_, line.data(), line.size());
}

std::string TEcrSimProcess::ReadLine(int timeoutMs) {
    for (;;) {
        auto nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        pollfd pfd{out_, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0) return {};
        char buf[512];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return {};
        buffered_.append(buf, static_cast<std::size_t>(n));
    }
}

int TEcrSimProcess::Quit() {
    Send("quit");
    return Reap();
}

int TEcrSimProcess::Kill(int sig) {
    if (pid_ <= 0) return 0;
    kill(pid_, sig);
    return Reap();
}

int TEcrSimProcess::Reap() {
    int status = 0;
    while (pid_ > 0 && waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}
