#include "tillserver/SockServer.h"

#include "common/LogFile.h"
#include "common/ServerMsg.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <new>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

const std::string kClassName = "TSockServer";
// The system's maximum: clients that connect at once need not wait for a SYN retry.
constexpr int kBacklog = SOMAXCONN;
constexpr int kAcceptPauseMs = 100;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kReadsPerEvent = 4; // a busy connection yields to the others after these
constexpr int kEventsPerPass = 512;
constexpr auto kBusyBudget = std::chrono::milliseconds(5);
// Epoll keys of the listeners; connections use their id.
constexpr std::uint32_t kListenerKey = 0;
constexpr std::uint32_t kLoopbackKey = TSockServer::kMaxClients + 1;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string AddressText(const sockaddr_in& peer) {
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return text;
}

std::string PeerText(const sockaddr_in& peer) {
    return AddressText(peer) + ":" + std::to_string(ntohs(peer.sin_port));
}

// A dotted IPv4 address in network order; ESockException naming `what` otherwise.
in_addr_t ParseAddress(const std::string& text, const char* what) {
    in_addr addr{};
    if (::inet_pton(AF_INET, text.c_str(), &addr) != 1)
        throw ESockException(std::string(what) + "\"" + text + "\" is no IPv4 address");
    return addr.s_addr;
}

bool EpollWatch(int epollFd, int op, int fd, std::uint32_t key, bool write) {
    epoll_event ev{};
    ev.events = EPOLLIN | (write ? EPOLLOUT : 0u);
    ev.data.u32 = key;
    return ::epoll_ctl(epollFd, op, fd, &ev) == 0;
}

} // namespace

struct TSockServer::TSlot {
    std::mutex Lock;
    // Under Lock, as SendData reads them on any thread; written on the main thread.
    int Fd = -1;
    TSendBuffer Out;          // frames the socket has not taken yet
    bool WriteWait = false;   // the socket was full: the write event sends the rest
    bool Dirty = false;       // listed in dirty_
    bool NotifyWanted = false; // NotifyWhenSent: OnReadyToSend once the queue is empty
    // Set when the queue passed its bound: nothing more is queued and the
    // main thread closes the connection. Read without Lock by the reader.
    std::atomic<bool> Overflowed{false};
    // Main thread only.
    std::uint32_t Generation = 0; // grows at every accept and close
    TFrameReader Reader;
    std::int64_t FrameSinceMs = 0; // when the frame under way began; 0 = none
    std::int64_t LastInputMs = 0;  // when its client last sent something
    sockaddr_in Peer{};
};

TSockServer::TSockServer()
    : context_(std::make_unique<QObject>()), slots_(std::make_unique<TSlot[]>(kMaxClients)),
      readBuf_(kReadChunk) {}

TSockServer::~TSockServer() {
    StopListening();
}

int TSockServer::OpenListener(std::uint32_t address, std::uint16_t port) {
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
    addr.sin_addr.s_addr = address;
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        fail("Bind error: ", errno);
    if (::listen(fd, kBacklog) != 0) fail("Listen error: ", errno);
    return fd;
}

void TSockServer::Listen() {
    if (Listening()) return;
    const in_addr_t address = ParseAddress(ListenAddress, "Listen address error: ");
    std::vector<std::uint32_t> allowed;
    for (const std::string& peer : AllowedPeers)
        allowed.push_back(ParseAddress(peer, "Allowed peer error: "));
    int fd = OpenListener(address, LocalPort);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::uint16_t port = ntohs(addr.sin_port);
    // The services of this machine connect to the loopback, whatever
    // address the shop's network reaches the server on.
    int loopback = -1;
    const in_addr_t loopbackAddress = htonl(INADDR_LOOPBACK);
    if (address != loopbackAddress && address != htonl(INADDR_ANY)) {
        try {
            loopback = OpenListener(loopbackAddress, port);
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
    int ep = ::epoll_create1(EPOLL_CLOEXEC);
    if (ep < 0 || !EpollWatch(ep, EPOLL_CTL_ADD, fd, kListenerKey, false) ||
        (loopback >= 0 && !EpollWatch(ep, EPOLL_CTL_ADD, loopback, kLoopbackKey, false))) {
        const int err = errno;
        ::close(fd);
        if (loopback >= 0) ::close(loopback);
        if (ep >= 0) ::close(ep);
        throw ESockException("WSAAsyncSelect error: " + SockErrorText(err));
    }
    boundPort_ = port;
    listenFd_ = fd;
    loopbackFd_ = loopback;
    epollFd_ = ep;
    allowed_ = std::move(allowed);
    ++listenGeneration_;
    notifier_ = new QSocketNotifier(ep, QSocketNotifier::Read, context_.get());
    QObject::connect(notifier_, &QSocketNotifier::activated, context_.get(),
                     [this] { SocketEvents(); });
    frameCheck_ = new QTimer(context_.get());
    const int shortest = IdleTimeoutMs > 0 ? std::min(FrameTimeoutMs, IdleTimeoutMs) : FrameTimeoutMs;
    frameCheck_->setInterval(std::clamp(shortest / 5, 10, 1000));
    QObject::connect(frameCheck_, &QTimer::timeout, context_.get(), [this] {
        std::uint32_t generation = listenGeneration_;
        DropStalledFrames();
        if (generation == listenGeneration_) DropIdle();
        logThrottle_.FlushDue();
    });
    frameCheck_->start();
    acceptPause_ = new QTimer(context_.get());
    acceptPause_->setSingleShot(true);
    QObject::connect(acceptPause_, &QTimer::timeout, context_.get(), [this] {
        if (Listening()) WatchListeners(true);
    });
}

void TSockServer::StopListening() {
    if (!Listening()) return;
    for (int i = 0; i < kMaxClients; ++i)
        if (slots_[i].Fd >= 0) CloseSlot(slots_[i]);
    // The notifier may be the one whose event is running: it goes later.
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
    acceptPause_->stop();
    acceptPause_->deleteLater();
    acceptPause_ = nullptr;
    frameCheck_->stop();
    frameCheck_->deleteLater();
    frameCheck_ = nullptr;
    ::close(epollFd_);
    epollFd_ = -1;
    ::close(listenFd_);
    listenFd_ = -1;
    if (loopbackFd_ >= 0) ::close(loopbackFd_);
    loopbackFd_ = -1;
    boundPort_ = 0;
    ++listenGeneration_;
    dirty_.clear();
}

void TSockServer::SocketEvents() {
    // Passes go on while sockets keep turning ready, up to a time budget, so
    // that a busy server does not pay a wake-up for every few events and the
    // rest of the event loop still gets its turn.
    auto deadline = std::chrono::steady_clock::now() + kBusyBudget;
    std::uint32_t generation = listenGeneration_;
    while (generation == listenGeneration_) {
        epoll_event events[kEventsPerPass];
        int n = ::epoll_wait(epollFd_, events, kEventsPerPass, 0);
        if (n <= 0) return;
        for (int i = 0; i < n && generation == listenGeneration_; ++i) {
            std::uint32_t key = events[i].data.u32;
            inEvents_ = true;
            if (key == kListenerKey || key == kLoopbackKey) {
                AcceptEvent(key == kListenerKey ? listenFd_ : loopbackFd_);
            } else {
                auto id = static_cast<std::uint16_t>(key);
                // An earlier handler of this pass may have closed the connection.
                auto open = [&] { return generation == listenGeneration_ && slots_[id - 1].Fd >= 0; };
                if (open() && (events[i].events & EPOLLOUT)) WriteEvent(id);
                if (open() &&
                    (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
                    ReadEvent(id);
            }
            inEvents_ = false;
            // What the handlers of one event sent goes out together.
            FlushDirty();
        }
        if (std::chrono::steady_clock::now() >= deadline) return;
    }
}

void TSockServer::AcceptEvent(int listenFd) {
    std::uint32_t generation = listenGeneration_;
    while (generation == listenGeneration_) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK) return;
            if (err == EINTR || err == ECONNABORTED) continue;
            if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) PauseAccepting();
            FireError(err, "Accepting invalid socket");
            return;
        }
        if (!PeerAllowed(peer)) {
            ::close(fd);
            logThrottle_.Write(TLogThrottle::Key(0, static_cast<std::uint32_t>(TDropKind::Peer)),
                               kClassName + ": connection from " + PeerText(peer) +
                                   " refused: not an allowed peer");
            continue;
        }
        int id = 0;
        for (int i = 0; i < kMaxClients && id == 0; ++i)
            if (slots_[i].Fd < 0) id = i + 1;
        if (id == 0) {
            // Refused at once, so that the client sees the end and the others go on.
            ::close(fd);
            logThrottle_.Write(TLogThrottle::Key(0, static_cast<std::uint32_t>(TDropKind::Refused)),
                               kClassName + ": all " + std::to_string(kMaxClients) +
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
        if (!EpollWatch(epollFd_, EPOLL_CTL_ADD, fd, static_cast<std::uint32_t>(id), false)) {
            err = errno;
            ::close(fd);
            FireError(err, "Accepting WSAAsyncSelect<>0");
            continue;
        }
        TSlot& slot = slots_[id - 1];
        {
            std::lock_guard lock(slot.Lock);
            slot.Fd = fd;
            slot.Out.Clear();
            slot.WriteWait = slot.Dirty = slot.NotifyWanted = false;
            slot.Overflowed = false;
        }
        ++slot.Generation;
        slot.Reader.Reset();
        slot.FrameSinceMs = 0;
        slot.LastInputMs = NowMs();
        slot.Peer = peer;
        auto sid = static_cast<std::uint16_t>(id);
        std::uint32_t slotGeneration = slot.Generation;
        RunHandler("TSockServer.OnConnect", [&] {
            if (OnConnect) OnConnect(sid);
        });
        // A new connection can take data at once.
        if (generation == listenGeneration_ && slotGeneration == slot.Generation)
            RunHandler("TSockServer.OnReadyToSend", [&] {
                if (OnReadyToSend) OnReadyToSend(sid);
            });
    }
}

void TSockServer::PauseAccepting() {
    // The pending connection stays in the backlog: rest instead of spinning on it.
    WatchListeners(false);
    acceptPause_->start(kAcceptPauseMs);
}

void TSockServer::WatchListeners(bool on) {
    for (auto [fd, key] : {std::pair{listenFd_, kListenerKey}, std::pair{loopbackFd_, kLoopbackKey}}) {
        if (fd < 0) continue;
        if (on)
            EpollWatch(epollFd_, EPOLL_CTL_ADD, fd, key, false);
        else
            ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    }
}

void TSockServer::ReadEvent(std::uint16_t id) {
    TSlot& slot = slots_[id - 1];
    if (slot.Overflowed) return DropOverflowed(id);
    std::uint32_t generation = slot.Generation;
    bool frameEnded = false; // a frame completed: what is under way now began in this event
    for (int round = 0; round < kReadsPerEvent; ++round) {
        ssize_t n = ::recv(slot.Fd, readBuf_.data(), readBuf_.size(), 0);
        if (n < 0) {
            int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) break;
            FireError(err, "");
            if (generation == slot.Generation) Closed(id); // nothing more comes on this socket
            return;
        }
        if (n == 0) {
            Closed(id);
            return;
        }
        if (!Deliver(id, readBuf_.data(), static_cast<std::size_t>(n), frameEnded)) return;
        if (static_cast<std::size_t>(n) < readBuf_.size()) break; // the socket is empty
    }
    // The time the frame under way began, for its deadline.
    if (!slot.Reader.InFrame())
        slot.FrameSinceMs = 0;
    else if (slot.FrameSinceMs == 0 || frameEnded)
        slot.FrameSinceMs = NowMs();
}

bool TSockServer::Deliver(std::uint16_t id, const char* data, std::size_t size, bool& frameEnded) {
    TSlot& slot = slots_[id - 1];
    std::uint32_t generation = slot.Generation;
    slot.LastInputMs = NowMs();
    std::string msg;
    std::size_t used = 0;
    while (used < size) {
        used += slot.Reader.Feed(data + used, size - used);
        if (!slot.Reader.MessageReady()) break;
        slot.Reader.TakeMessage(msg);
        frameEnded = true;
        RunHandler("TSockServer.OnDataIn", [&] {
            if (OnDataIn) OnDataIn(id, msg);
        });
        if (generation != slot.Generation) return false; // a handler closed it or stopped the server
        // It does not read its answers: what it asks is no longer served.
        if (slot.Overflowed) {
            DropOverflowed(id);
            return false;
        }
    }
    return true;
}

std::string TSockServer::PeerAddress(std::uint16_t id) const {
    if (id < 1 || id > kMaxClients || slots_[id - 1].Fd < 0) return {};
    return AddressText(slots_[id - 1].Peer);
}

bool TSockServer::PeerAllowed(const sockaddr_in& peer) const {
    return allowed_.empty() || peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK) ||
           std::find(allowed_.begin(), allowed_.end(), peer.sin_addr.s_addr) != allowed_.end();
}

void TSockServer::Touch(std::uint16_t id) {
    if (id >= 1 && id <= kMaxClients && slots_[id - 1].Fd >= 0) slots_[id - 1].LastInputMs = NowMs();
}

void TSockServer::Close(std::uint16_t id, const std::string& reason) {
    if (id < 1 || id > kMaxClients || slots_[id - 1].Fd < 0) return;
    logThrottle_.Write(TLogThrottle::Key(0, static_cast<std::uint32_t>(TDropKind::Closed)),
                       kClassName + ": client " + ClientText(id) + " " + reason +
                           "; the connection is closed");
    Disconnect(id);
}

void TSockServer::Closed(std::uint16_t id) {
    TSlot& slot = slots_[id - 1];
    if (slot.Reader.InFrame())
        WriteLog(kClassName + ": client " + ClientText(id) +
                 " closed the connection in the middle of a frame");
    Disconnect(id);
}

void TSockServer::Disconnect(std::uint16_t id) {
    TSlot& slot = slots_[id - 1];
    std::uint32_t generation = slot.Generation;
    RunHandler("TSockServer.OnDisconnect", [&] {
        if (OnDisconnect) OnDisconnect(id);
    });
    if (generation == slot.Generation) CloseSlot(slot);
}

std::string TSockServer::ClientText(std::uint16_t id) const {
    return std::to_string(id) + " (" + PeerText(slots_[id - 1].Peer) + ")";
}

void TSockServer::DropOverflowed(std::uint16_t id) {
    TSlot& slot = slots_[id - 1];
    {
        std::lock_guard lock(slot.Lock);
        // Closed meanwhile, and maybe the slot given to a new connection.
        if (slot.Fd < 0 || !slot.Overflowed) return;
    }
    logThrottle_.Write(TLogThrottle::Key(0, static_cast<std::uint32_t>(TDropKind::Overflow)),
                       kClassName + ": client " + ClientText(id) + " does not read: more than " +
                           std::to_string(kMaxQueueBytes) +
                           " bytes wait for it; the connection is closed");
    Disconnect(id);
}

void TSockServer::DropStalledFrames() {
    const std::int64_t now = NowMs();
    std::uint32_t generation = listenGeneration_;
    for (int i = 0; i < kMaxClients && generation == listenGeneration_; ++i) {
        TSlot& slot = slots_[i];
        if (slot.Fd < 0 || slot.FrameSinceMs == 0 || now - slot.FrameSinceMs <= FrameTimeoutMs)
            continue;
        auto id = static_cast<std::uint16_t>(i + 1);
        logThrottle_.Write(TLogThrottle::Key(0, static_cast<std::uint32_t>(TDropKind::HalfFrame)),
                           kClassName + ": client " + ClientText(id) + " left a frame incomplete for more than " +
                               std::to_string(FrameTimeoutMs) + " ms; the connection is closed");
        Disconnect(id);
    }
}

void TSockServer::DropIdle() {
    if (IdleTimeoutMs <= 0) return;
    const std::int64_t now = NowMs();
    std::uint32_t generation = listenGeneration_;
    for (int i = 0; i < kMaxClients && generation == listenGeneration_; ++i) {
        TSlot& slot = slots_[i];
        if (slot.Fd < 0 || now - slot.LastInputMs < IdleTimeoutMs) continue;
        auto id = static_cast<std::uint16_t>(i + 1);
        bool keep = false;
        RunHandler("TSockServer.KeepsIdle", [&] { keep = KeepsIdle && KeepsIdle(id); });
        if (keep || slot.Fd < 0) continue;
        logThrottle_.Write(TLogThrottle::Key(0, static_cast<std::uint32_t>(TDropKind::Idle)),
                           kClassName + ": client " + ClientText(id) + " sent nothing for " +
                               std::to_string(IdleTimeoutMs) +
                               " ms and holds no set; the connection is closed");
        Disconnect(id);
    }
}

void TSockServer::CloseSlot(TSlot& slot) {
    {
        std::lock_guard lock(slot.Lock);
        ::close(slot.Fd); // leaves the epoll set with it
        slot.Fd = -1;
        slot.Out.Release(); // an idle slot keeps nothing of what its peer needed
        slot.WriteWait = false;
        slot.NotifyWanted = false;
        slot.Overflowed = false;
    }
    ++slot.Generation;
    slot.Reader.Reset();
    slot.FrameSinceMs = 0;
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
    bool onMainThread = std::this_thread::get_id() == mainThread_;
    {
        std::lock_guard lock(slot.Lock);
        if (slot.Fd >= 0) {
            if (slot.Overflowed) return false; // being closed
            if (slot.Out.Size() + 1 + msg.size() > kMaxQueueBytes) {
                // The peer does not read: drop what waits and close it on the main thread.
                slot.Overflowed = true;
                slot.Out.Release();
                QMetaObject::invokeMethod(
                    context_.get(), [this, id] { DropOverflowed(id); }, Qt::QueuedConnection);
                return false;
            }
            try {
                slot.Out.AppendFrame(msg);
            } catch (const std::bad_alloc&) {
                WriteLog(kClassName + " - SendData: out of memory, frame not queued. Client ID: " +
                         std::to_string(id));
                return false;
            }
            // The write event sends it after what waits.
            if (slot.WriteWait) return true;
            // Another thread (the polling thread forwarding a request) sends at
            // once: waking the main thread for it would delay every request
            // by that thread's wake-up.
            if (onMainThread && inEvents_) {
                // Goes out with everything else sent during this pass.
                if (!slot.Dirty) {
                    slot.Dirty = true;
                    dirty_.push_back(id);
                }
            } else {
                SendQueued(id, slot);
            }
            return true;
        }
    }
    WriteLog(kClassName + " - SendData: Socket is NOT assigned ! Client ID: " + std::to_string(id));
    return false;
}

std::size_t TSockServer::QueuedBytes(std::uint16_t id) const {
    if (id < 1 || id > kMaxClients) return 0;
    TSlot& slot = slots_[id - 1];
    std::lock_guard lock(slot.Lock);
    return slot.Fd >= 0 ? slot.Out.Size() : 0;
}

void TSockServer::NotifyWhenSent(std::uint16_t id) {
    if (id < 1 || id > kMaxClients) return;
    TSlot& slot = slots_[id - 1];
    std::lock_guard lock(slot.Lock);
    if (slot.Fd < 0 || slot.Overflowed) return;
    if (slot.Out.Empty() && !slot.Dirty)
        PostReadyToSend(id);
    else
        slot.NotifyWanted = true;
}

void TSockServer::PostReadyToSend(std::uint16_t id) {
    // Never from inside the sender's own call: it may hold locks of its own.
    QMetaObject::invokeMethod(
        context_.get(),
        [this, id] {
            if (slots_[id - 1].Fd < 0) return;
            RunHandler("TSockServer.OnReadyToSend", [&] {
                if (OnReadyToSend) OnReadyToSend(id);
            });
        },
        Qt::QueuedConnection);
}

void TSockServer::FlushDirty() {
    for (std::uint16_t id : dirty_) {
        TSlot& slot = slots_[id - 1];
        std::lock_guard lock(slot.Lock);
        slot.Dirty = false;
        if (slot.Fd >= 0 && !slot.WriteWait) SendQueued(id, slot);
    }
    dirty_.clear();
}

bool TSockServer::SendQueued(std::uint16_t id, TSlot& slot) {
    int err = 0;
    if (!slot.Out.SendTo(slot.Fd, err)) {
        WriteLog(kClassName + " SendData error: " + SockErrorText(err) +
                 " Client ID: " + std::to_string(id));
        WatchWrite(id, slot, false);
        // The connection is broken: the read event now reports its end.
        ::shutdown(slot.Fd, SHUT_RDWR);
        return false;
    }
    bool full = !slot.Out.Empty();
    WatchWrite(id, slot, full);
    if (!full && slot.NotifyWanted) {
        slot.NotifyWanted = false;
        PostReadyToSend(id);
    }
    return !full;
}

void TSockServer::WatchWrite(std::uint16_t id, TSlot& slot, bool on) {
    if (slot.WriteWait == on) return;
    slot.WriteWait = on;
    EpollWatch(epollFd_, EPOLL_CTL_MOD, slot.Fd, id, on);
}

void TSockServer::WriteEvent(std::uint16_t id) {
    TSlot& slot = slots_[id - 1];
    {
        std::lock_guard lock(slot.Lock);
        if (slot.Fd < 0 || slot.Overflowed || !slot.WriteWait || !SendQueued(id, slot)) return;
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
