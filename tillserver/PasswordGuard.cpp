#include "tillserver/PasswordGuard.h"

#include "common/ServerMsg.h"
#include "common/ServerProtocol.h"

#include <algorithm>

int RequestedSet(const std::string& msg) {
    TServerMsg m;
    return TryUnpackMsg(msg, m) && IsEcrSet(m.Set) && m.Cop == COP_REQ ? m.Set : 0;
}

std::int64_t TPasswordGuard::DelayMs(int failures) const {
    std::int64_t delay = firstDelayMs_;
    for (int n = 1; n < failures && delay > 0 && delay < kMaxDelayMs; ++n)
        delay *= 2;
    return std::min(delay, kMaxDelayMs);
}

std::int64_t TPasswordGuard::WaitMs(const TKey& key, std::int64_t now) const {
    auto it = counts_.find(key);
    if (it == counts_.end()) return 0;
    return std::max<std::int64_t>(it->second.UntilMs - now, 0);
}

bool TPasswordGuard::Busy(const TKey& key, std::int64_t now) const {
    return WaitMs(key, now) > 0 || std::any_of(refusals_.begin(), refusals_.end(),
                                               [&key](const TRefusal& r) { return r.Key == key; });
}

TPasswordGuard::TAdmit TPasswordGuard::Admit(std::uint16_t client, const std::string& peer, int set,
                                             const std::string& msg) {
    TKey key{peer, set};
    // Behind the requests of its set that wait already, in their order.
    const bool queued = std::any_of(requests_.begin(), requests_.end(),
                                    [&key](const TRequest& r) { return r.Key == key; });
    if (!queued && !Busy(key, clock_.NowMs())) return TAdmit::Now;
    const auto own = std::count_if(requests_.begin(), requests_.end(),
                                   [client](const TRequest& r) { return r.Client == client; });
    if (static_cast<std::size_t>(own) >= kMaxWaitingRequests) return TAdmit::TooMany;
    requests_.push_back({std::move(key), client, msg});
    return TAdmit::Later;
}

std::int64_t TPasswordGuard::Failed(std::uint16_t client, const std::string& peer, int set,
                                    std::string refusal) {
    const std::int64_t now = clock_.NowMs();
    Forget(now);
    TKey key{peer, set};
    if (counts_.size() >= kMaxCounts && !counts_.count(key))
        counts_.erase(std::min_element(counts_.begin(), counts_.end(), [](const auto& a, const auto& b) {
            return a.second.UntilMs < b.second.UntilMs;
        }));
    TCount& count = counts_[key];
    const int failures = std::max(++connections_[{client, set}], ++count.Failures);
    // The waits of one set and peer follow one another: parallel connections gain nothing.
    count.UntilMs = std::max(now, count.UntilMs) + DelayMs(failures);
    const std::int64_t wait = count.UntilMs - now;
    if (wait > 0) refusals_.push_back({count.UntilMs, std::move(key), client, std::move(refusal)});
    return wait;
}

void TPasswordGuard::Succeeded(std::uint16_t client, const std::string& peer, int set) {
    counts_.erase({peer, set});
    connections_.erase({client, set});
}

std::optional<TPasswordGuard::TDue> TPasswordGuard::NextDue() {
    const std::int64_t now = clock_.NowMs();
    // The earliest refusal first: it answers a request older than any that waits.
    auto refusal = refusals_.end();
    for (auto it = refusals_.begin(); it != refusals_.end(); ++it)
        if (it->DueMs <= now && (refusal == refusals_.end() || it->DueMs < refusal->DueMs))
            refusal = it;
    if (refusal != refusals_.end()) {
        TDue due{true, refusal->Client, std::move(refusal->Msg)};
        refusals_.erase(refusal);
        return due;
    }
    // The first request of a set whose wait is over.
    for (auto it = requests_.begin(); it != requests_.end(); ++it) {
        if (Busy(it->Key, now)) continue;
        TDue due{false, it->Client, std::move(it->Msg)};
        requests_.erase(it);
        return due;
    }
    return std::nullopt;
}

std::int64_t TPasswordGuard::MsToNextDue() const {
    if (refusals_.empty() && requests_.empty()) return -1;
    const std::int64_t now = clock_.NowMs();
    std::int64_t next = kMaxDelayMs;
    for (const TRefusal& r : refusals_)
        next = std::min(next, std::max<std::int64_t>(r.DueMs - now, 0));
    // A request behind a refusal comes with it; the others at the end of their wait.
    for (const TRequest& r : requests_)
        next = std::min(next, WaitMs(r.Key, now));
    return next;
}

bool TPasswordGuard::Waiting(std::uint16_t client) const {
    return std::any_of(refusals_.begin(), refusals_.end(),
                       [client](const TRefusal& r) { return r.Client == client; }) ||
           std::any_of(requests_.begin(), requests_.end(),
                       [client](const TRequest& r) { return r.Client == client; });
}

void TPasswordGuard::Gone(std::uint16_t client) {
    std::erase_if(refusals_, [client](const TRefusal& r) { return r.Client == client; });
    std::erase_if(requests_, [client](const TRequest& r) { return r.Client == client; });
    std::erase_if(connections_, [client](const auto& entry) { return entry.first.first == client; });
}

void TPasswordGuard::AllGone() {
    refusals_.clear();
    requests_.clear();
    connections_.clear();
}

void TPasswordGuard::Forget(std::int64_t now) {
    std::erase_if(counts_, [now](const auto& entry) { return entry.second.UntilMs + kForgetMs < now; });
}
