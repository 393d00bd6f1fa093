// What the TCP client (common/SockClient.h) and the ECR server's TCP server
// share: the exception of their synchronous failures, the text of a socket
// error, the reassembly of the byte stream into frames and the sending of
// queued bytes on a non-blocking socket. Frames are a length byte and that
// many bytes (common/ServerMsg.h).
#pragma once

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>

// A synchronous failure of a socket component; its text is the component's
// message followed, where the system gave one, by SockErrorText.
class ESockException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The decimal error code, CR LF and the system's text for it.
std::string SockErrorText(int code);

// Cuts one connection's byte stream into messages. A length byte of 0 is an
// empty frame and is skipped.
class TFrameReader {
public:
    // Takes bytes until one message is complete or the bytes run out; returns
    // how many it took. Call MessageReady() after each call.
    std::size_t Feed(const char* data, std::size_t size);
    bool MessageReady() const { return ready_; }
    // Moves the complete message into `into` and waits for the next length
    // byte; the old buffer of `into` is reused, so a reader in a loop does
    // not allocate per message.
    void TakeMessage(std::string& into);
    // A frame is under way: its length byte came, not all its bytes.
    bool InFrame() const { return expected_ > 0; }
    void Reset();

private:
    std::string message_;
    std::size_t expected_ = 0; // bytes still missing; 0 = waiting for a length byte
    bool ready_ = false;
};

// Frames waiting to go out on a non-blocking socket, oldest first.
class TSendBuffer {
public:
    bool Empty() const { return head_ == data_.size(); }
    // Bytes still to go out.
    std::size_t Size() const { return data_.size() - head_; }
    // Bytes of memory held.
    std::size_t Capacity() const { return data_.capacity(); }
    // Adds the frame of a message of at most 255 bytes, whole or not at all:
    // when memory runs out it raises std::bad_alloc and the buffer is as it
    // was, so the peer never gets a length byte without its message.
    void AppendFrame(const std::string& msg);
    // Sends as much as the socket takes now. True when it took everything or
    // would block; false on a failure, with its errno in `err`, and the
    // buffer emptied.
    bool SendTo(int fd, int& err);
    // Empties the buffer and keeps its memory for the next frames.
    void Clear();
    // Empties the buffer and gives its memory back (at the end of a
    // connection, so an idle slot does not keep what its worst peer needed).
    void Release();

private:
    std::string data_;
    std::size_t head_ = 0; // data_ before head_ has gone out
};

// How soon a peer that stops answering without a word (its machine dead,
// its cable pulled) is given up, whether or not anything waits for it: an
// idle connection is probed after kDeadPeerIdleS, every kDeadPeerProbeS,
// and data or probes unacknowledged for kDeadPeerTimeoutMs end it with
// ETIMEDOUT (a connect attempt too). The kernel answers the probes of a
// live peer, so a program busy in a long database call is not taken for
// dead; a peer is found dead within about kDeadPeerBoundS. One that reads
// nothing for kDeadPeerTimeoutMs while the data sent to it fill its window
// is given up too (the kernel counts its closed window as no progress).
inline constexpr int kDeadPeerIdleS = 10;
inline constexpr int kDeadPeerProbeS = 5;
inline constexpr int kDeadPeerProbes = 3;
inline constexpr unsigned kDeadPeerTimeoutMs = 30000;
inline constexpr int kDeadPeerBoundS = 40;

// Switches on TCP_NODELAY and SO_KEEPALIVE with the dead-peer times above;
// the errno of the failing one in `err` and its message text in `what`.
bool SetNoDelayKeepAlive(int fd, int& err, const char*& what);

// Logs an exception that an event handler raised ("EXCEPTION in " + place);
// `e` is null for one that is no std::exception.
void LogHandlerException(const char* place, const std::exception* e) noexcept;

// Runs an event handler of a socket component; what it raises is logged and
// goes no further, so the component keeps working.
template <class F> void RunHandler(const char* place, F&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& e) {
        LogHandlerException(place, &e);
    } catch (...) {
        LogHandlerException(place, nullptr);
    }
}
