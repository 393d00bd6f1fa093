#include "tests/support/PrivateFirebird.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kServerProgram = "/usr/sbin/firebird";
const char* const kSharedSecurityDb = "/var/lib/firebird/3.0/system/security3.fdb";

// The folder that holds the installed server's message file, plugins and
// character sets (Debian puts it below the architecture's library folder).
std::string InstalledServerRoot() {
    std::error_code ec;
    for (const auto& dir : fs::directory_iterator("/usr/lib", ec)) {
        fs::path root = dir.path() / "firebird" / "3.0";
        if (fs::exists(root / "firebird.msg", ec)) return root.string();
    }
    throw std::runtime_error("the installed Firebird 3.0 server was not found below /usr/lib");
}

// A port of the loopback that nothing listens on now.
int FreeLoopbackPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (s >= 0) close(s);
        throw std::runtime_error("no free port on the loopback");
    }
    close(s);
    return ntohs(a.sin_port);
}

bool Accepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (s >= 0) close(s);
    return ok;
}

void WriteText(const std::string& path, const std::string& text) {
    WriteFileBytes(path, text);
    if (!FileExists(path)) throw std::runtime_error("cannot write " + path);
}

} // namespace

TPrivateFirebird::TPrivateFirebird(const std::string& bindAddress) : port_(FreeLoopbackPort()) {
    const std::string installed = InstalledServerRoot();
    std::error_code ec;
    for (const char* name : {"firebird.msg", "lib", "plugins", "plugins.conf", "UDF"})
        if (fs::exists(fs::path(installed) / name, ec))
            fs::create_symlink(fs::path(installed) / name, root_.File(name));
    // The character sets' module is a copy: the server does not find its
    // character sets in a module whose real path lies outside its folder.
    fs::create_directory(root_.File("intl"));
    fs::copy_file(fs::path(installed) / "intl" / "libfbintl.so", root_.File("intl/libfbintl.so"),
                  ec);
    if (ec) throw std::runtime_error("cannot copy the server's character sets: " + ec.message());
    fs::create_directory(root_.File("lock"));
    fs::create_directory(root_.File("tmp"));
    fs::create_directory(DataDir());
    fs::copy_file(kSharedSecurityDb, root_.File("security3.fdb"), ec);
    if (ec)
        throw std::runtime_error(std::string("cannot copy the server's security database: ") +
                                 ec.message());
    WriteText(root_.File("databases.conf"), "security.db = " + root_.File("security3.fdb") + "\n");
    WriteText(root_.File("firebird.conf"), "RemoteBindAddress = " + bindAddress +
                                               "\n"
                                               "RemoteServicePort = " +
                                               std::to_string(port_) +
                                               "\n"
                                               "IpcName = MEROVO_TEST_" +
                                               std::to_string(port_) +
                                               "\n"
                                               "UdfAccess = None\n"
                                               "SecurityDatabase = " +
                                               root_.File("security3.fdb") + "\n");
    Start();
}

TPrivateFirebird::~TPrivateFirebird() {
    if (!Running()) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (kill(pid_, 0) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void TPrivateFirebird::Start() {
    if (Running()) return;
    const std::string log = root_.File("server.log");
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The server ends with the test program, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        setenv("FIREBIRD", root_.Path().c_str(), 1);
        setenv("FIREBIRD_LOCK", root_.File("lock").c_str(), 1);
        setenv("FIREBIRD_TMP", root_.File("tmp").c_str(), 1);
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execl(kServerProgram, kServerProgram, static_cast<char*>(nullptr));
        _exit(127);
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Accepts(port_)) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the private database server ended at its start: " +
                                     ReadFileBytes(log));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Kill(SIGKILL);
            throw std::runtime_error("the private database server does not accept connections");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void TPrivateFirebird::Kill(int signal) {
    if (!Running()) return;
    kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string TPrivateFirebird::ServerName() const {
    return "127.0.0.1/" + std::to_string(port_);
}

std::string TPrivateFirebird::NewDatabasePath() const {
    static std::atomic<int> counter{0};
    return DataDir() + "/test-" + std::to_string(++counter) + ".fdb";
}
