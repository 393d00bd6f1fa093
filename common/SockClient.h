// The non-blocking TCP client through which the services talk to the ECR
// server. It connects to a dotted IPv4 address, cuts the byte stream into
// messages and hands each to OnDataIn; SendData puts the length byte in
// front. Everything runs on the Qt event loop of the thread that created it,
// so the handlers never run concurrently and always in the order of the
// socket events.
//
// Errors: the operations raise ESockException for what fails at once;
// what fails later (a refused or impossible connect, a receive or a deferred
// send that fails) reaches OnError with the errno; a peer that closes
// reaches OnDisconnect. An exception from a handler is logged and the client
// keeps working.
#pragma once

#include "common/SockCmps.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QObject;
class QSocketNotifier;

class TSockClient {
public:
    TSockClient();
    ~TSockClient(); // closes the socket; no events fire
    TSockClient(const TSockClient&) = delete;
    TSockClient& operator=(const TSockClient&) = delete;

    std::string RemoteHost; // dotted IPv4 address; no name lookup
    std::uint16_t RemotePort = 4999;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on) { on ? StartUp() : CleanUp(); }
    // True from the connect event until the close event or Disconnect.
    bool Connected() const { return connected_; }
    void SetConnected(bool on) { on ? Connect() : Disconnect(); }

    void StartUp();
    // Closes any socket; Enabled and Connected become false.
    void CleanUp();
    // Starts a connection attempt; OnConnect or OnError tells how it ended.
    // An attempt still under way is dropped first.
    void Connect();
    // Closes the socket of a connection or of an attempt under way; no event fires.
    void Disconnect();
    // Closes it at once and drops what has not gone out: the frames still
    // kept here and the bytes the peer has not acknowledged (the connection
    // is then reset instead of ended). Never raises; no event fires.
    void Abort();
    // Sends the message (at most 255 bytes) as one frame. What the socket
    // cannot take at once is kept and sent, in order, when it can; a message
    // given during the connection attempt goes out once it is up.
    void SendData(const std::string& msg);

    std::function<void()> OnConnect;
    std::function<void(const std::string& data)> OnDataIn;
    // After the messages of a read, when nothing more waits in the socket:
    // a receiver can end what it keeps going from one message to the next.
    std::function<void()> OnDrained;
    std::function<void()> OnDisconnect;
    std::function<void(int err)> OnError;
    std::function<void()> OnReadyToSend;

private:
    void OpenSocket();
    // Forgets the socket and closes it: the errno of a failing close, else 0.
    int CloseSocket();
    void FailConnect(int err);
    void ReadEvent();
    void WriteEvent();
    void PeerClosed();

    std::unique_ptr<QObject> context_; // owns the notifiers; target of queued calls
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    int fd_ = -1;
    bool enabled_ = false;
    bool connecting_ = false;
    bool connected_ = false;
    // Counts sockets opened and closed, so that a handler that closes or
    // reconnects stops the work of the event that called it.
    std::uint32_t generation_ = 0;
    TFrameReader reader_;
    TSendBuffer pending_; // frames the socket has not taken yet
};
