// A Firebird server of the test's own, for tests that stop the database
// server while programs use it: the machine's shared server (127.0.0.1:3050)
// is never touched. The server is the same binary as the shared one, run as
// a child process of the test with a folder of its own (configuration, lock
// files, a copy of the shared server's security database, so the SYSDBA
// login of TestServer() works) and a free port on the loopback. Stopping it
// by its pid is what a crash or a restart of a shop's server does; Start()
// brings it back on the same port and folder, with its databases as the
// stop left them.
#pragma once

#include "tests/support/TempDir.h"

#include <string>
#include <sys/types.h>

class TPrivateFirebird {
public:
    // Starts the server and waits until it accepts connections.
    // std::runtime_error when it cannot be started (the test runs as a user
    // who cannot read the shared security database, or the binary is
    // missing).
    // bindAddress: where it listens ("0.0.0.0" for a program in a network
    // namespace of the test's, TNetNamespace).
    explicit TPrivateFirebird(const std::string& bindAddress = "127.0.0.1");
    ~TPrivateFirebird(); // stops the server and removes its folder
    TPrivateFirebird(const TPrivateFirebird&) = delete;
    TPrivateFirebird& operator=(const TPrivateFirebird&) = delete;

    // Sends `signal` to the server process and waits until it has ended.
    void Kill(int signal);
    // Starts it again (after Kill) and waits until it accepts connections.
    void Start();
    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    int Port() const { return port_; }
    // "127.0.0.1/<port>": what MEROVO.INI's ServerName says for this server.
    std::string ServerName() const;
    // The connect string of a database file of this server.
    std::string ConnectString(const std::string& path) const { return ServerName() + ":" + path; }
    // A folder for the server's database files.
    std::string DataDir() const { return root_.File("data"); }
    // A unique path in DataDir() for a database that does not exist yet.
    std::string NewDatabasePath() const;

private:
    TTempDir root_;
    int port_ = 0;
    pid_t pid_ = -1;
};
