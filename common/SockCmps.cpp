#include "common/SockCmps.h"

#include "common/LogFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

std::string SockErrorText(int code) {
    char buf[256];
    // GNU strerror_r: returns the text, which need not be in buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    return std::to_string(code) + "\r\n" + text;
}

std::size_t TFrameReader::Feed(const char* data, std::size_t size) {
    std::size_t used = 0;
    while (used < size && !ready_) {
        if (expected_ == 0) {
            expected_ = static_cast<unsigned char>(data[used++]);
            message_.clear();
            continue; // a 0 length byte is an empty frame: the next byte is a length again
        }
        std::size_t take = std::min(expected_, size - used);
        message_.append(data + used, take);
        used += take;
        expected_ -= take;
        ready_ = expected_ == 0;
    }
    return used;
}

void TFrameReader::TakeMessage(std::string& into) {
    ready_ = false;
    into.swap(message_);
    message_.clear();
}

void TFrameReader::Reset() {
    message_.clear();
    expected_ = 0;
    ready_ = false;
}

void TSendBuffer::AppendFrame(const std::string& msg) {
    // Only the reserve allocates, before anything is added.
    data_.reserve(data_.size() + 1 + msg.size());
    data_ += static_cast<char>(static_cast<unsigned char>(msg.size()));
    data_ += msg;
}

bool TSendBuffer::SendTo(int fd, int& err) {
    while (!Empty()) {
        ssize_t n = ::send(fd, data_.data() + head_, data_.size() - head_, MSG_NOSIGNAL);
        if (n > 0) {
            head_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        err = n < 0 ? errno : EPIPE;
        Clear();
        return false;
    }
    if (Empty()) {
        Clear();
    } else if (head_ > data_.size() / 2) {
        data_.erase(0, head_); // keeps the buffer from growing while the socket lags
        head_ = 0;
    }
    return true;
}

void TSendBuffer::Clear() {
    data_.clear();
    head_ = 0;
}

void TSendBuffer::Release() {
    std::string().swap(data_);
    head_ = 0;
}

bool SetNoDelayKeepAlive(int fd, int& err, const char*& what) {
    int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        err = errno;
        what = "SetSockOpt NODELAY error: ";
        return false;
    }
    const int idle = kDeadPeerIdleS, interval = kDeadPeerProbeS, probes = kDeadPeerProbes;
    const unsigned timeout = kDeadPeerTimeoutMs;
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout) != 0) {
        err = errno;
        what = "SetSockOpt KEEPALIVE error: ";
        return false;
    }
    return true;
}

void LogHandlerException(const char* place, const std::exception* e) noexcept {
    if (e)
        WriteLogException(place, *e);
    else
        WriteLog(std::string("EXCEPTION in ") + place + " - unknown exception");
}
