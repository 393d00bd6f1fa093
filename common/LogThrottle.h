// Keeps a flood of like log lines (garbage from a peer, refused connections)
// from rotating the whole log away: at most one line per key and interval.
// The lines left out meanwhile are counted; the count goes out with the next
// line of that key, or on its own when FlushDue or Flush finds it waiting.
#pragma once

#include "platform/MonotonicClock.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class TLogThrottle {
public:
    explicit TLogThrottle(std::int64_t intervalMs = 1000, TMonotonicClock& clock = SystemClock());

    // A key of a peer's connection and a kind of line.
    static std::uint64_t Key(std::uint32_t connection, std::uint32_t kind) {
        return (static_cast<std::uint64_t>(connection) << 32) | kind;
    }

    // Writes the line to the program log unless its key had one less than an
    // interval ago; true when it was written.
    bool Write(std::uint64_t key, const std::string& line);
    // Writes the count of every key whose lines were left out and whose
    // interval has passed.
    void FlushDue();
    // Writes the count of the key's lines left out, if any, and forgets the key.
    void Flush(std::uint64_t key);
    // Flush for every kind of a connection.
    void FlushConnection(std::uint32_t connection);

private:
    struct TEntry {
        std::int64_t LastMs = 0;
        std::uint64_t LeftOut = 0;
        std::string LastLeftOut; // the latest line left out, to go with its count
    };
    void WriteCount(TEntry& entry);

    std::mutex lock_;
    std::int64_t intervalMs_;
    TMonotonicClock& clock_;
    std::map<std::uint64_t, TEntry> entries_;
};
