#include "common/SockClient.h"

#include "common/LogFile.h"
#include "common/ServerMsg.h"

#include <QObject>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const std::string kClassName = "TSockClient";

// Connect outcomes that belong to the network, not to the caller: they are
// reported through OnError, as when they come later.
bool IsNetworkConnectError(int err) {
    switch (err) {
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ETIMEDOUT:
    case EADDRNOTAVAIL:
    case ECONNRESET:
    case ENETDOWN:
        return true;
    default:
        return false;
    }
}

} // namespace

TSockClient::TSockClient() : context_(std::make_unique<QObject>()) {}

TSockClient::~TSockClient() {
    CleanUp();
}

void TSockClient::StartUp() {
    enabled_ = true;
}

void TSockClient::CleanUp() {
    CloseSocket();
    enabled_ = false;
}

void TSockClient::Connect() {
    if (!enabled_) throw ESockException("SockClient not enabled !");
    if (connected_) throw ESockException("SockClient already connected !");
    CloseSocket(); // an attempt still under way
    OpenSocket();

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(RemotePort);
    int err = 0;
    if (inet_aton(RemoteHost.c_str(), &addr.sin_addr) == 0) {
        err = EADDRNOTAVAIL; // no usable address: the attempt fails like a refused one
    } else if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 &&
               errno != EINPROGRESS) {
        err = errno;
        if (!IsNetworkConnectError(err)) {
            CloseSocket();
            throw ESockException("Sock connect error: " + SockErrorText(err));
        }
    }
    if (err != 0) {
        std::uint32_t generation = generation_;
        QMetaObject::invokeMethod(
            context_.get(),
            [this, generation, err] {
                if (generation == generation_ && connecting_) FailConnect(err);
            },
            Qt::QueuedConnection);
        return;
    }
    // The socket turns writable when the attempt has ended, either way.
    writeNotifier_->setEnabled(true);
}

void TSockClient::OpenSocket() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw ESockException("Socket error: " + SockErrorText(errno));
    int err = 0;
    const char* what = nullptr;
    if (!SetNoDelayKeepAlive(fd, err, what)) {
        ::close(fd);
        throw ESockException(what + SockErrorText(err));
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        err = errno;
        ::close(fd);
        throw ESockException("WSAAsyncSelect error: " + SockErrorText(err));
    }
    fd_ = fd;
    ++generation_;
    connecting_ = true;
    reader_.Reset();
    pending_.Clear();
    readNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, context_.get());
    readNotifier_->setEnabled(false); // from the connect event on
    QObject::connect(readNotifier_, &QSocketNotifier::activated, context_.get(),
                     [this] { ReadEvent(); });
    writeNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Write, context_.get());
    writeNotifier_->setEnabled(false);
    QObject::connect(writeNotifier_, &QSocketNotifier::activated, context_.get(),
                     [this] { WriteEvent(); });
}

int TSockClient::CloseSocket() {
    if (fd_ < 0) return 0;
    // The notifiers may be the ones whose event is running: they go later.
    for (QSocketNotifier* n : {readNotifier_, writeNotifier_}) {
        n->setEnabled(false);
        n->deleteLater();
    }
    readNotifier_ = writeNotifier_ = nullptr;
    int fd = fd_;
    fd_ = -1;
    ++generation_;
    connecting_ = connected_ = false;
    reader_.Reset();
    pending_.Clear();
    return ::close(fd) == 0 ? 0 : errno;
}

void TSockClient::Disconnect() {
    if (fd_ < 0) return;
    int err = 0;
    if (connected_ && !pending_.Empty()) pending_.SendTo(fd_, err); // a last try
    if ((err = CloseSocket()) != 0)
        throw ESockException("Sock disconnect error: " + SockErrorText(err));
}

void TSockClient::Abort() {
    if (fd_ < 0) return;
    // What the peer has not acknowledged would still go out after an
    // orderly close: a reset drops it with the rest.
    int unacknowledged = 0;
    if (!pending_.Empty() || (::ioctl(fd_, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0)) {
        const linger reset{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    CloseSocket();
}

void TSockClient::SendData(const std::string& msg) {
    if (fd_ < 0) throw ESockException(kClassName + " - SendData: Socket is NOT assigned !");
    if (msg.size() > kMaxMsgSize)
        throw ESockException(kClassName + " - SendData: a message of " +
                             std::to_string(msg.size()) + " bytes does not fit a frame");
    bool waiting = connecting_ || !pending_.Empty(); // the write event sends it
    pending_.AppendFrame(msg);
    if (waiting) return;
    int err = 0;
    if (!pending_.SendTo(fd_, err))
        throw ESockException(kClassName + " SendData error: " + SockErrorText(err));
    if (!pending_.Empty()) writeNotifier_->setEnabled(true);
}

void TSockClient::FailConnect(int err) {
    CloseSocket(); // a failed attempt leaves nothing behind; Connect may be called again
    RunHandler("TSockClient.OnError", [&] {
        if (OnError) OnError(err);
    });
}

void TSockClient::WriteEvent() {
    std::uint32_t generation = generation_;
    if (connecting_) {
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) {
            FailConnect(err);
            return;
        }
        connecting_ = false;
        connected_ = true;
        readNotifier_->setEnabled(true);
        RunHandler("TSockClient.OnConnect", [&] {
            if (OnConnect) OnConnect();
        });
        if (generation != generation_) return;
    }
    int err = 0;
    if (!pending_.SendTo(fd_, err)) {
        // The connection is broken; the read side reports its end.
        writeNotifier_->setEnabled(false);
        RunHandler("TSockClient.OnError", [&] {
            if (OnError) OnError(err);
        });
        return;
    }
    if (!pending_.Empty()) return; // more when the socket can take it
    writeNotifier_->setEnabled(false);
    RunHandler("TSockClient.OnReadyToSend", [&] {
        if (OnReadyToSend) OnReadyToSend();
    });
}

void TSockClient::ReadEvent() {
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        int err = errno;
        std::uint32_t generation = generation_;
        RunHandler("TSockClient.OnError", [&] {
            if (OnError) OnError(err);
        });
        if (generation == generation_) PeerClosed(); // nothing more comes on this socket
        return;
    }
    if (n == 0) {
        PeerClosed();
        return;
    }
    std::uint32_t generation = generation_;
    std::size_t used = 0;
    std::string msg;
    while (used < static_cast<std::size_t>(n)) {
        used += reader_.Feed(buf + used, static_cast<std::size_t>(n) - used);
        if (!reader_.MessageReady()) break;
        reader_.TakeMessage(msg);
        RunHandler("TSockClient.OnDataIn", [&] {
            if (OnDataIn) OnDataIn(msg);
        });
        if (generation != generation_) return; // the handler closed the connection
    }
    int waiting = 0;
    if (OnDrained && ::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting == 0)
        RunHandler("TSockClient.OnDrained", [&] { OnDrained(); });
}

void TSockClient::PeerClosed() {
    if (reader_.InFrame())
        WriteLog("TSockClient: the server closed the connection in the middle of a frame");
    CloseSocket();
    RunHandler("TSockClient.OnDisconnect", [&] {
        if (OnDisconnect) OnDisconnect();
    });
}
