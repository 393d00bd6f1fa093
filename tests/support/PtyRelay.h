// A USB-serial adapter in front of a simulated line, for the tests of what
// real lines do. The relay opens the line's port (the simulator's slave side)
// and offers the server a port node of its own: a link, at a path the test
// names, to the slave side of a second pseudo-terminal. Bytes go through in
// both directions as an adapter passes them: in batches after its latency
// timer, held back by a fixed time, now and then dropped or doubled.
//
// The adapter can be pulled: HangUp closes its side, so the server's open
// descriptor fails as a hung-up port does (POLLHUP, reads of 0, writes
// failing with EIO), and may remove the
// node; Plug puts a new adapter under a name, the same or another one. While
// silent it takes every byte and delivers none, as a dead adapter does.
//
// Every operation may be called from any thread while the relay runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class TPtyRelay {
public:
    struct TOptions {
        int LatencyMs = 0;   // a batch from the line reaches the host this long after its first byte
        int HoldMs = 0;      // every byte is held back at least this long
        int DropOneIn = 0;   // 0: none; n: about one byte in n is lost
        int DoubleOneIn = 0; // 0: none; n: about one byte in n comes twice
        unsigned Seed = 1;
    };

    // Opens linePath (the simulated line) and plugs an adapter at nodePath.
    // Throws std::runtime_error when either cannot be made.
    TPtyRelay(const std::string& linePath, const std::string& nodePath, TOptions options);
    TPtyRelay(const std::string& linePath, const std::string& nodePath)
        : TPtyRelay(linePath, nodePath, TOptions{}) {}
    ~TPtyRelay();
    TPtyRelay(const TPtyRelay&) = delete;
    TPtyRelay& operator=(const TPtyRelay&) = delete;

    void SetOptions(const TOptions& options);

    // Pulls the adapter: the server's descriptor hangs up; with removeNode the
    // node's link is gone too, so an open of its name fails (ENOENT). Left in
    // place, the node names a pty that is gone, until Plug puts a new one
    // there: never another program's pty that took its number.
    void HangUp(bool removeNode);
    // A new adapter at nodePath (replacing a link there); the bytes in flight
    // in the old one are lost.
    void Plug(const std::string& nodePath);
    // A dead adapter: takes every byte both ways and delivers none.
    void SetSilent(bool silent);

    const std::string& NodePath() const { return nodePath_; }
    bool Plugged() const;
    std::uint64_t BytesToLine() const { return toLine_; }
    std::uint64_t BytesFromLine() const { return fromLine_; }

private:
    struct TDirection;
    void Run();
    void Close(int& fd);

    mutable std::mutex lock_;
    TOptions options_;
    int line_ = -1;      // the simulated line's port, opened as the server would
    int adapter_ = -1;   // master side of the adapter's pty; -1 while pulled
    std::string adapterName_; // its slave side's name (/dev/pts/N)
    // A pulled adapter's slave side, held while its node is left in place:
    // its number is not given to another pty meanwhile, so the node names
    // nothing until the adapter comes back, as a dead device's node does.
    int pulledSlave_ = -1;
    int generation_ = 0; // counts the adapters plugged and pulled
    std::string nodePath_;
    std::atomic<bool> silent_{false};
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> toLine_{0};
    std::atomic<std::uint64_t> fromLine_{0};
    int wake_ = -1;
    std::thread thread_;
};
