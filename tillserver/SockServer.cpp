#include "tillserver/SockServer.h"

#include "common/LogFile.h"
#include "common/ServerMsg.h"

#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const std::string kClassName = "TSockServer";
constexpr int kBacklog = 8;
constexpr int kAcceptPauseMs = 100;
constexpr std::size_t kReadChunk = 64 * 1024;

std::string PeerText(const sockaddr_in& peer) {
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

} // namespace

struct TSockServer::TSlot {
    std::mutex Lock;
    // Under Lock, as SendData reads them on any thread; written on the main thread.
    int Fd = -1;
    TSendBuffer Out;          // frames the socket has not taken yet
    bool FlushPosted = false; // a Flush is on its way to the main thread
    bool WriteWait = false;   // the socket was full: the write event sends the rest
    // Main thread only.
    std::uint32_t Generation = 0; // grows at every accept and close
    QSocketNotifier* Read = nullptr;
    QSocketNotifier* Write = nullptr;
    TFrameReader Reader;
    sockaddr_in Peer{};
};

TSockServer::TSockServer()
    : context_(std::make_unique<QObject>()), slots_(std::make_unique<TSlot[]>(kMaxClients)),
      readBuf_(kReadChunk) {}

TSockServer::~TSockServer() {
    StopListening();
}

void TSockServer::Listen() {
    if (Listening()) return;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw ESockException("Socket error: " + SockErrorText(errno));
    auto fail = [fd](const char* what, int err) {
        ::close(fd);
        throw ESockException(what + SockErrorText(err));
    };
    int err = 0;
    const char* what = nullptr;
    if (!SetNoDelayKeepAlive(fd, err, what)) fail(what, err);
    // A restarted server gets its port back while old connections linger.
    int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        fail("SetSockOpt REUSEADDR error: ", errno);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        fail("WSAAsyncSelect error: ", errno);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(LocalPort);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        fail("Bind error: ", errno);
    if (::listen(fd, kBacklog) != 0) fail("Listen error: ", errno);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    boundPort_ = ntohs(addr.sin_port);
    listenFd_ = fd;
    listenNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, context_.get());
    QObject::connect(listenNotifier_, &QSocketNotifier::activated, context_.get(),
                     [this] { AcceptEvent(); });
    acceptPause_ = new QTimer(context_.get());
    acceptPause_->setSingleShot(true);
    QObject::connect(acceptPause_, &QTimer::timeout, listenNotifier_,
                     [n = listenNotifier_] { n->setEnabled(true); });
}

void TSockServer::StopListening() {
    if (!Listening()) return;
    acceptPause_->stop();
    acceptPause_->deleteLater();
    acceptPause_ = nullptr;
    listenNotifier_->setEnabled(false);
    listenNotifier_->deleteLater();
    listenNotifier_ = nullptr;
    ::close(listenFd_);
    listenFd_ = -1;
    boundPort_ = 0;
    for (int i = 0; i < kMaxClients; ++i)
        if (slots_[i].Fd >= 0) CloseSlot(slots_[i]);
}

void TSockServer::AcceptEvent() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK) return;
            if (err == EINTR || err == ECONNABORTED) continue;
            if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
                // The pending connection stays in the backlog: rest instead of spinning.
                listenNotifier_->setEnabled(false);
                acceptPause_->start(kAcceptPauseMs);
            }
            FireError(err, "Accepting invalid socket");
            return;
        }
        int id = 0;
        for (int i = 0; i < kMaxClients && id == 0; ++i)
            if (slots_[i].Fd < 0) id = i + 1;
        if (id == 0) {
            // Refused at once, so that the client sees the end and the others go on.
            ::close(fd);
            WriteLog(kClassName + ": all " + std::to_string(kMaxClients) +
                     " connections in use, refused " + PeerText(peer));
            continue;
        }
        int err = 0;
        const char* what = nullptr;
        if (!SetNoDelayKeepAlive(fd, err, what)) {
            ::close(fd);
            FireError(err, what);
            continue;
        }
        TSlot& slot = slots_[id - 1];
        {
            std::lock_guard lock(slot.Lock);
            slot.Fd = fd;
            slot.Out.Clear();
            slot.FlushPosted = slot.WriteWait = false;
        }
        ++slot.Generation;
        slot.Reader.Reset();
        slot.Peer = peer;
        auto sid = static_cast<std::uint16_t>(id);
        slot.Read = new QSocketNotifier(fd, QSocketNotifier::Read, context_.get());
        QObject::connect(slot.Read, &QSocketNotifier::activated, context_.get(),
                         [this, sid] { ReadEvent(sid); });
        slot.Write = new QSocketNotifier(fd, QSocketNotifier::Write, context_.get());
        slot.Write->setEnabled(false);
        QObject::connect(slot.Write, &QSocketNotifier::activated, context_.get(),
                         [this, sid] { WriteEvent(sid); });
        RunHandler("TSockServer.OnConnect", [&] {
            if (OnConnect) OnConnect(sid);
        });
        if (!Listening()) return; // a handler stopped the server
    }
}

void TSockServer::ReadEvent(std::uint16_t id) {
    TSlot& slot = slots_[id - 1];
    ssize_t n = ::recv(slot.Fd, readBuf_.data(), readBuf_.size(), 0);
    if (n < 0) {
        int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return;
        std::uint32_t generation = slot.Generation;
        FireError(err, "");
        if (generation == slot.Generation) Closed(id); // nothing more comes on this socket
        return;
    }
    if (n == 0) {
        Closed(id);
        return;
    }
    std::uint32_t generation = slot.Generation;
    std::size_t used = 0;
    while (used < static_cast<std::size_t>(n)) {
        used += slot.Reader.Feed(readBuf_.data() + used, static_cast<std::size_t>(n) - used);
        if (!slot.Reader.MessageReady()) break;
        std::string msg = slot.Reader.TakeMessage();
        RunHandler("TSockServer.OnDataIn", [&] {
            if (OnDataIn) OnDataIn(id, msg);
        });
        if (generation != slot.Generation) return; // a handler closed it or stopped the server
    }
}

void TSockServer::Closed(std::uint16_t id) {
    TSlot& slot = slots_[id - 1];
    if (slot.Reader.InFrame())
        WriteLog(kClassName + ": client " + std::to_string(id) + " (" + PeerText(slot.Peer) +
                 ") closed the connection in the middle of a frame");
    std::uint32_t generation = slot.Generation;
    RunHandler("TSockServer.OnDisconnect", [&] {
        if (OnDisconnect) OnDisconnect(id);
    });
    if (generation == slot.Generation) CloseSlot(slot);
}

void TSockServer::CloseSlot(TSlot& slot) {
    // The notifiers may be the ones whose event is running: they go later.
    for (QSocketNotifier* n : {slot.Read, slot.Write}) {
        n->setEnabled(false);
        n->deleteLater();
    }
    slot.Read = slot.Write = nullptr;
    {
        std::lock_guard lock(slot.Lock);
        ::close(slot.Fd);
        slot.Fd = -1;
        slot.Out.Clear();
        slot.FlushPosted = slot.WriteWait = false;
    }
    ++slot.Generation;
    slot.Reader.Reset();
}

bool TSockServer::SendData(std::uint16_t id, const std::string& msg) {
    if (id < 1 || id > kMaxClients) {
        WriteLog(kClassName + " - SendData: Error client ID: " + std::to_string(id));
        return false;
    }
    if (msg.size() > kMaxMsgSize) {
        WriteLog(kClassName + " - SendData: a message of " + std::to_string(msg.size()) +
                 " bytes does not fit a frame. Client ID: " + std::to_string(id));
        return false;
    }
    TSlot& slot = slots_[id - 1];
    bool onMainThread = QThread::currentThread() == context_->thread();
    {
        std::lock_guard lock(slot.Lock);
        if (slot.Fd >= 0) {
            slot.Out.AppendFrame(msg);
            if (slot.WriteWait) return true; // the write event sends it after what waits
            if (onMainThread) {
                SendQueued(id, slot);
            } else if (!slot.FlushPosted) {
                slot.FlushPosted = true;
                QMetaObject::invokeMethod(
                    context_.get(), [this, id] { Flush(id); }, Qt::QueuedConnection);
            }
            return true;
        }
    }
    WriteLog(kClassName + " - SendData: Socket is NOT assigned ! Client ID: " + std::to_string(id));
    return false;
}

void TSockServer::Flush(std::uint16_t id) {
    TSlot& slot = slots_[id - 1];
    std::lock_guard lock(slot.Lock);
    slot.FlushPosted = false;
    if (slot.Fd >= 0 && !slot.WriteWait) SendQueued(id, slot);
}

bool TSockServer::SendQueued(std::uint16_t id, TSlot& slot) {
    int err = 0;
    if (!slot.Out.SendTo(slot.Fd, err)) {
        WriteLog(kClassName + " SendData error: " + SockErrorText(err) +
                 " Client ID: " + std::to_string(id));
        slot.WriteWait = false;
        slot.Write->setEnabled(false);
        // The connection is broken: the read event now reports its end.
        ::shutdown(slot.Fd, SHUT_RDWR);
        return false;
    }
    bool full = !slot.Out.Empty();
    if (full != slot.WriteWait) {
        slot.WriteWait = full;
        slot.Write->setEnabled(full);
    }
    return !full;
}

void TSockServer::WriteEvent(std::uint16_t id) {
    TSlot& slot = slots_[id - 1];
    {
        std::lock_guard lock(slot.Lock);
        if (slot.Fd < 0 || !slot.WriteWait || !SendQueued(id, slot)) return;
    }
    RunHandler("TSockServer.OnReadyToSend", [&] {
        if (OnReadyToSend) OnReadyToSend(id);
    });
}

void TSockServer::FireError(int err, const std::string& text) {
    RunHandler("TSockServer.OnError", [&] {
        if (OnError) OnError(err, text);
    });
}
