#include "common/LogThrottle.h"

#include "common/LogFile.h"

TLogThrottle::TLogThrottle(std::int64_t intervalMs, TMonotonicClock& clock)
    : intervalMs_(intervalMs), clock_(clock) {}

void TLogThrottle::WriteCount(TEntry& entry) {
    if (entry.LeftOut == 0) return;
    WriteLog(entry.LastLeftOut + " (" + std::to_string(entry.LeftOut) +
             (entry.LeftOut == 1 ? " like line" : " like lines") + " left out)");
    entry.LeftOut = 0;
    entry.LastLeftOut.clear();
}

bool TLogThrottle::Write(std::uint64_t key, const std::string& line) {
    std::lock_guard guard(lock_);
    const std::int64_t now = clock_.NowMs();
    auto [it, fresh] = entries_.try_emplace(key);
    TEntry& entry = it->second;
    if (!fresh && now - entry.LastMs < intervalMs_) {
        ++entry.LeftOut;
        entry.LastLeftOut = line;
        return false;
    }
    entry.LastMs = now;
    if (entry.LeftOut == 0) {
        WriteLog(line);
    } else {
        WriteLog(line + " (" + std::to_string(entry.LeftOut) +
                 (entry.LeftOut == 1 ? " like line" : " like lines") + " left out before)");
        entry.LeftOut = 0;
        entry.LastLeftOut.clear();
    }
    return true;
}

void TLogThrottle::FlushDue() {
    std::lock_guard guard(lock_);
    const std::int64_t now = clock_.NowMs();
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (now - it->second.LastMs < intervalMs_) {
            ++it;
            continue;
        }
        WriteCount(it->second);
        it = entries_.erase(it); // quiet for an interval: the next line goes out at once
    }
}

void TLogThrottle::Flush(std::uint64_t key) {
    std::lock_guard guard(lock_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    WriteCount(it->second);
    entries_.erase(it);
}

void TLogThrottle::FlushConnection(std::uint32_t connection) {
    std::lock_guard guard(lock_);
    auto it = entries_.lower_bound(Key(connection, 0));
    while (it != entries_.end() && (it->first >> 32) == connection) {
        WriteCount(it->second);
        it = entries_.erase(it);
    }
}
