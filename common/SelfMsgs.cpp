#include "common/SelfMsgs.h"

#include "common/LogFile.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A message on the socket: the code (int32), the sender's id (int64), both
// little-endian, then the text up to the end of the stream.
struct TSelfMessenger::TClient {
    std::string Data;
    std::unique_ptr<QSocketNotifier> Notifier;
};

namespace {

constexpr std::size_t kHeader = 4 + 8;
constexpr std::size_t kMaxClients = 16;
constexpr std::size_t kSunPath = sizeof(sockaddr_un::sun_path) - 1;

// A folder only this user can enter, or "" when it cannot be had: one that
// exists must be a real folder of this user with no rights for others.
std::string PrivateFolder(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return dir;
}

std::string SocketFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::string dir = PrivateFolder(std::string(runtime) + "/merovo");
        if (!dir.empty()) return dir;
    }
    return PrivateFolder("/tmp/merovo-" + std::to_string(geteuid()));
}

std::uint64_t Fnv1a(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// The socket of a name; a name too long for a socket address keeps its end
// behind a hash of the whole.
std::string SocketPathOf(const std::string& dir, const std::string& name) {
    std::string path = dir + "/" + name;
    if (path.size() <= kSunPath) return path;
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(name)));
    std::size_t room = kSunPath - dir.size() - 1 - 16 - 1;
    return dir + "/" + hash + "-" + name.substr(name.size() - std::min(room, name.size()));
}

bool FillAddress(sockaddr_un& addr, const std::string& path) {
    if (path.empty() || path.size() > kSunPath) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// A connected socket to the listener, -1 when none listens.
int ConnectTo(const std::string& path) {
    sockaddr_un addr;
    if (!FillAddress(addr, path)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A listener that stopped reading must not hold the sender for ever.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TSelfMessenger::TSelfMessenger(const std::string& programPath, QObject* parent)
    : QObject(parent), name_(programPath), appId_(getpid()) {
    std::replace(name_.begin(), name_.end(), '/', '_');
    std::string dir = SocketFolder();
    if (!dir.empty()) socketPath_ = SocketPathOf(dir, name_);
}

TSelfMessenger::~TSelfMessenger() {
    for (auto& [fd, client] : clients_)
        ::close(fd);
    clients_.clear();
    if (listenFd_ >= 0) {
        listenNotifier_.reset();
        ::close(listenFd_);
        unlink(socketPath_.c_str());
    }
}

bool TSelfMessenger::Listen() {
    if (listenFd_ >= 0) return true;
    sockaddr_un addr;
    if (!FillAddress(addr, socketPath_)) return false;
    // One copy at a time looks for a listener and takes the socket over.
    int lock = ::open((socketPath_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return false;
    flock(lock, LOCK_EX);
    if (int other = ConnectTo(socketPath_); other >= 0) {
        ::close(other);
        ::close(lock);
        return false;
    }
    unlink(socketPath_.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              chmod(socketPath_.c_str(), 0600) == 0 && listen(fd, 8) == 0;
    int err = errno;
    ::close(lock);
    if (!ok) {
        if (fd >= 0) ::close(fd);
        WriteLog("Self messenger: cannot listen on " + socketPath_ + ": " + std::strerror(err));
        return false;
    }
    listenFd_ = fd;
    listenNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(listenNotifier_.get(), &QSocketNotifier::activated, this, [this] { AcceptClients(); });
    return true;
}

bool TSelfMessenger::SendSelfMessage(std::int32_t msgId, const std::string& txt) {
    int fd = ConnectTo(socketPath_);
    if (fd < 0) return false;
    std::string message(kHeader, '\0');
    std::memcpy(message.data(), &msgId, 4);
    std::memcpy(message.data() + 4, &appId_, 8);
    message.append(txt, 0, kMaxText);
    std::size_t done = 0;
    while (done < message.size()) {
        ssize_t n = send(fd, message.data() + done, message.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == message.size();
}

void TSelfMessenger::AcceptClients() {
    for (;;) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
            WriteLog("Self message from user " + std::to_string(cred.uid) + " refused");
            ::close(fd);
            continue;
        }
        if (clients_.size() >= kMaxClients) {
            ::close(fd);
            continue;
        }
        auto client = std::make_unique<TClient>();
        client->Notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(client->Notifier.get(), &QSocketNotifier::activated, this,
                [this, fd] { ReadClient(fd); });
        clients_[fd] = std::move(client);
    }
}

void TSelfMessenger::ReadClient(int fd) {
    auto it = clients_.find(fd);
    if (it == clients_.end()) return;
    TClient& client = *it->second;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            std::size_t room =
                kHeader + kMaxText - std::min(client.Data.size(), kHeader + kMaxText);
            client.Data.append(buf, std::min(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // The end of the stream is the end of the message; an error drops it.
        std::string message = n == 0 ? std::move(client.Data) : std::string();
        DropClient(fd);
        if (message.size() >= kHeader) Deliver(message);
        return;
    }
}

void TSelfMessenger::DropClient(int fd) {
    auto it = clients_.find(fd);
    if (it == clients_.end()) return;
    // The notifier is inside its own signal: it goes once that has returned.
    it->second->Notifier->setEnabled(false);
    it->second->Notifier.release()->deleteLater();
    clients_.erase(it);
    ::close(fd);
}

void TSelfMessenger::Deliver(const std::string& message) {
    if (inHandler_ || !OnSelfEvent) return;
    std::int32_t msgId;
    std::int64_t sender;
    std::memcpy(&msgId, message.data(), 4);
    std::memcpy(&sender, message.data() + 4, 8);
    // The text ends at its first zero byte, as a C string would.
    std::string text = message.substr(kHeader);
    text = text.substr(0, std::min(text.find('\0'), kReceivedText));
    inHandler_ = true;
    try {
        OnSelfEvent(*this, msgId, text, sender == appId_);
    } catch (const std::exception& e) {
        WriteLogException("TSelfMessenger.OnSelfEvent", e);
    }
    inHandler_ = false;
}
