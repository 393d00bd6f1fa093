// The ecrsim program run as a child process, for benchmarks and tests that
// keep the registers out of the measured process: its port, its commands on
// standard input and the lines it prints.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class TEcrSimProcess {
public:
    // Starts program with args and waits for its "PORT" line;
    // std::runtime_error when it does not come.
    TEcrSimProcess(const std::string& program, const std::vector<std::string>& args);
    // Ends the child (SIGTERM) unless Quit or Kill already ended it.
    ~TEcrSimProcess();
    TEcrSimProcess(const TEcrSimProcess&) = delete;
    TEcrSimProcess& operator=(const TEcrSimProcess&) = delete;

    const std::string& Port() const { return port_; }
    // One command line.
    void Send(const std::string& command);
    // The next line the program prints, without its "\n"; empty after timeoutMs.
    std::string ReadLine(int timeoutMs = 5000);
    // Sends "quit" and returns the exit status (waitpid's).
    int Quit();
    // The child's process id; -1 once Quit or Kill reaped it.
    pid_t Pid() const { return pid_; }
    // Sends the child sig (SIGKILL: a power cut), waits for it to end and
    // returns its exit status. The pid is then forgotten; kill the child
    // through this, not by Pid(), so that the destructor never signals a
    // pid the system has given to another process.
    int Kill(int sig);

private:
    // Waits for the child to end (a child someone else reaped: at once).
    int Reap();

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffered_;
    std::string port_;
};
