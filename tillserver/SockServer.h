// The ECR server's side of the TCP link to its client services. It listens
// on one port of the loopback 127.0.0.1, where the services of this machine
// connect, and also of the address the settings name (one of the machine's
// addresses on the shop's network, or all of them), takes up to 500
// connections (ids 1..500, the lowest free one first; one more is closed at
// once, as is one from a peer that is neither the loopback nor allowed),
// cuts each connection's byte stream into messages and hands every message
// to OnDataIn with the connection's id. All events run on the Qt event loop
// of the thread that created the server (the main thread).
//
// Sending is safe from any thread (the polling thread sends results and
// forwarded requests): each connection has a send queue filled and written
// to the socket under its lock, so frames keep the order in which they were
// given, whatever the socket takes at a time; what the socket does not take
// goes out on the main thread when it has room. What the handlers of one
// socket event send goes out together after it.
// SendData never raises: a message that cannot be sent gives false and a
// log line. Listen raises ESockException with the step that failed.
//
// A peer cannot take the server down: a connection whose send queue passes
// kMaxQueueBytes (it does not read what it is sent) and one whose frame stays
// incomplete for FrameTimeoutMs are closed as if the client had left
// (OnDisconnect fires), and so is one that sent nothing for IdleTimeoutMs
// unless KeepsIdle keeps it (it holds a set), so that idle sockets cannot
// take every slot; the log lines that peers can provoke are limited.
#pragma once

#include "common/LogThrottle.h"
#include "common/SockCmps.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct sockaddr_in;
class QObject;
class QSocketNotifier;
class QTimer;

class TSockServer {
public:
    static constexpr int kMaxClients = 500;
    // Bytes a connection may have waiting for its socket; a real client's
    // backlog is a few frames.
    static constexpr std::size_t kMaxQueueBytes = 256 * 1024;

    // How long a frame may stay incomplete, in ms (a client writes a frame in
    // one go). Takes effect at the next Listen.
    int FrameTimeoutMs = 5000;

    TSockServer();
    ~TSockServer(); // as StopListening
    TSockServer(const TSockServer&) = delete;
    TSockServer& operator=(const TSockServer&) = delete;

    // The port of the next Listen; 0 lets the system choose (see BoundPort).
    std::uint16_t LocalPort = 4999;
    // The address of the next Listen, dotted IPv4; the loopback 127.0.0.1
    // is listened on whatever it says.
    std::string ListenAddress = "127.0.0.1";
    // The peers (dotted IPv4) that may connect after the next Listen besides
    // the loopback 127.0.0.1, which always may; any when empty. Another
    // peer's connection is closed at accept and logged.
    std::vector<std::string> AllowedPeers;
    // A connection from which nothing came for this long, in ms, is closed
    // as if its client had left, unless KeepsIdle(id) says to keep it; 0:
    // never. Takes effect at the next Listen.
    int IdleTimeoutMs = 60000;
    std::function<bool(std::uint16_t id)> KeepsIdle;

    bool Listening() const { return listenFd_ >= 0; }
    // The port the server listens on while Listening.
    std::uint16_t BoundPort() const { return boundPort_; }

    // Listens on ListenAddress and the loopback; nothing when already
    // listening. An address or peer that is no dotted IPv4 raises
    // ESockException too.
    void Listen();
    // Closes the listener and every connection without events; ids are
    // given from 1 again afterwards.
    void StopListening();

    // Queues the message as one frame for connection id (any thread). False,
    // with a log line, when the id is outside 1..500, its slot is free, the
    // message is longer than 255 bytes or memory ran out. False when the
    // frame would pass kMaxQueueBytes: the connection is then being closed.
    bool SendData(std::uint16_t id, const std::string& msg);
    // Bytes queued for connection id that its socket has not taken yet (any
    // thread); 0 for a free slot.
    std::size_t QueuedBytes(std::uint16_t id) const;
    // OnReadyToSend fires for connection id, later on the main thread, once
    // its socket took everything queued for it (at once when nothing waits):
    // the way to send much to a peer at the pace it reads (any thread).
    void NotifyWhenSent(std::uint16_t id);

    // Counts connection id as active from now: its idle time starts again
    // (main thread; the server answered what its client waited for).
    void Touch(std::uint16_t id);
    // Ends connection id as if its client had left (OnDisconnect fires),
    // with a log line (limited) that ends in `reason` (main thread).
    void Close(std::uint16_t id, const std::string& reason);
    // The address of the peer of connection id ("127.0.0.1"); empty for a
    // free slot (main thread).
    std::string PeerAddress(std::uint16_t id) const;

    std::function<void(std::uint16_t id)> OnConnect;
    std::function<void(std::uint16_t id, const std::string& data)> OnDataIn;
    std::function<void(std::uint16_t id)> OnDisconnect;
    // After OnConnect, and when the socket took everything that had waited
    // for room.
    std::function<void(std::uint16_t id)> OnReadyToSend;
    std::function<void(int err, const std::string& text)> OnError;

private:
    struct TSlot;
    enum class TDropKind : std::uint32_t {
        Overflow = 1, HalfFrame = 2, Refused = 3, Idle = 4, Peer = 5, Closed = 6
    };

    // One notifier on an epoll set of the listener and all connections: the
    // events of many sockets are handled in one pass, and what the handlers
    // send on the main thread meanwhile goes out once at the end of it.
    void SocketEvents();
    // A listening socket bound to the address (network order) and port;
    // raises ESockException with the failed step.
    static int OpenListener(std::uint32_t address, std::uint16_t port);
    void AcceptEvent(int listenFd);
    // Both listening sockets in the epoll set again, or out of it.
    void WatchListeners(bool on);
    void ReadEvent(std::uint16_t id);
    // Hands the messages in the bytes to OnDataIn; false when the
    // connection ended.
    bool Deliver(std::uint16_t id, const char* data, std::size_t size, bool& frameEnded);
    void WriteEvent(std::uint16_t id);
    void FlushDirty();
    // Sends what the queue of a slot holds (any thread, slot locked); true
    // when the socket took all of it.
    bool SendQueued(std::uint16_t id, TSlot& slot);
    void WatchWrite(std::uint16_t id, TSlot& slot, bool on);
    // OnReadyToSend for connection id, queued to the main thread.
    void PostReadyToSend(std::uint16_t id);
    void CloseSlot(TSlot& slot);
    void Closed(std::uint16_t id);
    // The connection ends as if its client had closed it.
    void Disconnect(std::uint16_t id);
    // A connection past its queue bound, on the main thread.
    void DropOverflowed(std::uint16_t id);
    void DropStalledFrames();
    void DropIdle();
    bool PeerAllowed(const sockaddr_in& peer) const;
    std::string ClientText(std::uint16_t id) const;
    void FireError(int err, const std::string& text);
    void PauseAccepting();

    std::thread::id mainThread_ = std::this_thread::get_id();
    std::unique_ptr<QObject> context_; // owns the notifier; target of queued calls
    std::unique_ptr<TSlot[]> slots_;   // slots_[id - 1]
    int listenFd_ = -1;   // on ListenAddress
    int loopbackFd_ = -1; // on 127.0.0.1 when ListenAddress covers it not
    int epollFd_ = -1;
    std::uint16_t boundPort_ = 0;
    std::uint32_t listenGeneration_ = 0; // grows at every Listen and StopListening
    QSocketNotifier* notifier_ = nullptr;
    QTimer* acceptPause_ = nullptr;    // out of file handles: accepting rests a moment
    QTimer* frameCheck_ = nullptr;     // looks for frames left incomplete and idle connections
    std::vector<std::uint32_t> allowed_; // AllowedPeers of this Listen, network order
    TLogThrottle logThrottle_;
    bool inEvents_ = false;            // SocketEvents is running its handlers
    std::vector<std::uint16_t> dirty_; // slots given frames during SocketEvents
    std::vector<char> readBuf_;
};
