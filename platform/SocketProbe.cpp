#include "platform/SocketProbe.h"

#include <cerrno>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The process's TCP sockets as descriptor and inode.
std::vector<std::pair<int, ino_t>> TcpSocketFds() {
    std::vector<std::pair<int, ino_t>> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return out;
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == own) continue;
        struct stat st {};
        if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        int domain = 0, type = 0;
        socklen_t size = sizeof domain;
        if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0) continue;
        size = sizeof type;
        if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &size) != 0) continue;
        if ((domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM)
            out.emplace_back(static_cast<int>(fd), st.st_ino);
    }
    ::closedir(dir);
    return out;
}

} // namespace

std::set<ino_t> TcpSockets() {
    std::set<ino_t> out;
    for (const auto& [fd, inode] : TcpSocketFds()) out.insert(inode);
    return out;
}

bool ProbeNewTcpSockets(const std::set<ino_t>& before, const TSocketProbe& probe) {
    if (probe.Off()) return true;
    bool ok = true;
    int err = 0;
    const int on = 1;
    for (const auto& [fd, inode] : TcpSocketFds()) {
        if (before.count(inode)) continue;
        if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
            ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &probe.IdleS, sizeof probe.IdleS) != 0 ||
            ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &probe.IntervalS, sizeof probe.IntervalS) != 0 ||
            ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probe.Count, sizeof probe.Count) != 0 ||
            ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &probe.TimeoutMs, sizeof probe.TimeoutMs) != 0) {
            ok = false;
            err = errno;
        }
    }
    if (!ok) errno = err;
    return ok;
}
