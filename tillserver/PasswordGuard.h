// The brake on guessing set passwords. The passwords are per set, so the
// brake counts wrong passwords per set and peer (the client's address): a
// wrong one makes its refusal wait, the longer the more wrong passwords for
// that set that peer and that connection have given in a row: 1 s, 2 s, 4 s
// and so on up to an hour. The waits of one set and peer follow one another,
// and while one runs every further request of the peer for that set waits
// too, right or wrong and from any of its connections: neither parallel
// connections nor a quick grant of the right password let a guesser try
// faster than one password a wait. A right password ends the count of its
// set. Nothing else waits: the peer's requests for other sets and every
// other message go on, and so does what the server sends it. A count is
// forgotten a day after its last wait ended.
//
// The guard keeps what waits (refusals to send, requests to handle) and
// hands each back through NextDue when its time has come; its owner runs a
// timer for MsToNextDue. Main thread only (the dispatcher's client side);
// time comes from the clock given, so tests run it on a fake one.
#pragma once

#include "platform/MonotonicClock.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TPasswordGuard {
public:
    static constexpr std::int64_t kFirstDelayMs = 1000;
    static constexpr std::int64_t kMaxDelayMs = 3600 * 1000;
    static constexpr std::int64_t kForgetMs = 24 * 3600 * 1000;
    // Counts (set and peer) remembered at most; beyond, the one whose wait
    // ended first goes.
    static constexpr std::size_t kMaxCounts = 4096;
    // Set requests one connection may have waiting; a service asks for one
    // set at a time.
    static constexpr std::size_t kMaxWaitingRequests = 16;

    // firstDelayMs: the wait of the first wrong password (tests shorten it).
    explicit TPasswordGuard(TMonotonicClock& clock = SystemClock(),
                            std::int64_t firstDelayMs = kFirstDelayMs)
        : clock_(clock), firstDelayMs_(firstDelayMs) {}
    void SetFirstDelayMs(std::int64_t ms) { firstDelayMs_ = ms; }

    enum class TAdmit { Now, Later, TooMany };
    // A request of the client for `set` (its message `msg`): Now when it may
    // be handled at once; Later when it waits here for the wait of its set
    // and peer; TooMany when the connection has kMaxWaitingRequests waiting
    // already (the request is not kept).
    TAdmit Admit(std::uint16_t client, const std::string& peer, int set, const std::string& msg);
    // A wrong password of the client for `set`: how long its refusal waits
    // from now, in ms. When that is more than 0 the guard keeps `refusal`
    // and hands it back when the wait is over; at 0 the caller sends it.
    std::int64_t Failed(std::uint16_t client, const std::string& peer, int set,
                        std::string refusal);
    // A right password of the client for `set`: the count of that set ends
    // for the peer and the connection.
    void Succeeded(std::uint16_t client, const std::string& peer, int set);

    struct TDue {
        bool IsRefusal = false; // a refusal to send; else a request to handle
        std::uint16_t Client = 0;
        std::string Msg;
    };
    // The next refusal or request whose wait is over, in their order; none
    // when nothing is due. Handling a request may make the next one wait.
    std::optional<TDue> NextDue();
    // Milliseconds until something is due (0: now); -1 when nothing waits.
    std::int64_t MsToNextDue() const;
    // A refusal for the client or a request of its waits here.
    bool Waiting(std::uint16_t client) const;
    // The connection ended: what waits for it and its own counts go (its
    // peer's stay).
    void Gone(std::uint16_t client);
    // Every connection ended (the server stopped).
    void AllGone();

    // The wait of the n-th wrong password in a row (n >= 1), in ms.
    std::int64_t DelayMs(int failures) const;

private:
    using TKey = std::pair<std::string, int>; // peer, set
    struct TCount {
        int Failures = 0;
        std::int64_t UntilMs = 0; // the end of its last wait
    };
    struct TRefusal {
        std::int64_t DueMs;
        TKey Key;
        std::uint16_t Client;
        std::string Msg;
    };
    struct TRequest {
        TKey Key;
        std::uint16_t Client;
        std::string Msg;
    };
    // How long the count's wait still runs, in ms.
    std::int64_t WaitMs(const TKey& key, std::int64_t now) const;
    // Its wait runs or a refusal of it has not gone out yet.
    bool Busy(const TKey& key, std::int64_t now) const;
    void Forget(std::int64_t now);

    TMonotonicClock& clock_;
    std::int64_t firstDelayMs_;
    std::map<TKey, TCount> counts_;
    // Wrong passwords in a row per connection and set.
    std::map<std::pair<std::uint16_t, int>, int> connections_;
    std::vector<TRefusal> refusals_; // in the order of their wrong passwords
    std::deque<TRequest> requests_;  // in the order they came
};

// The set of a client message that asks for one (COP_REQ on sets 1..14),
// the one that carries a password; 0 for any other message.
int RequestedSet(const std::string& msg);
