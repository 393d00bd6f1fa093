// The server's end of a service's connection for tests that script what
// the server answers: whole messages out of the byte stream, each frame sent
// as it is given. Every wait is bounded and runs the Qt event loop.
#pragma once

#include "common/ServerMsg.h"
#include "tests/support/TcpPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

class TScriptedServer {
public:
    explicit TScriptedServer(TTcpPeer peer) : peer_(std::move(peer)) {}

    // The next message; none when no whole frame came within ms.
    std::optional<TServerMsg> Next(int ms = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (pending_.empty() || pending_.size() < 1u + static_cast<unsigned char>(pending_[0])) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return std::nullopt;
            const std::size_t want =
                pending_.empty() ? 1 : 1u + static_cast<unsigned char>(pending_[0]);
            pending_ += peer_.Read(want - pending_.size(), static_cast<int>(left));
        }
        const std::size_t size = static_cast<unsigned char>(pending_[0]);
        const std::string msg = pending_.substr(1, size);
        pending_.erase(0, 1 + size);
        TServerMsg m;
        if (!UnpackMsg(msg, m)) return std::nullopt;
        return m;
    }
    void Send(int set, int cop, int ecr, int err, const std::string& buff = {}) {
        std::string msg;
        ASSERT_TRUE(PackMsg(msg, static_cast<std::uint8_t>(set), static_cast<std::uint8_t>(cop),
                            static_cast<std::uint8_t>(ecr), static_cast<std::uint8_t>(err), {},
                            buff));
        ASSERT_TRUE(peer_.Send(FrameOf(msg)));
    }
    // No message arrives within ms.
    bool Silent(int ms = 300) { return !Next(ms); }

private:
    TTcpPeer peer_;
    std::string pending_;
};
