// A clock that moves only when told to or when code sleeps on it, for
// time-outs tested without waiting for them.
#pragma once

#include "platform/MonotonicClock.h"

#include <atomic>

class TFakeClock final : public TMonotonicClock {
public:
    explicit TFakeClock(std::int64_t startUs = 1000000) : now_(startUs) {}
    std::int64_t NowUs() const override { return now_; }
    void SleepUntilUs(std::int64_t t) override {
        if (t > now_) now_ = t;
    }
    void AdvanceUs(std::int64_t us) { now_ += us; }
    void AdvanceMs(std::int64_t ms) { now_ += ms * 1000; }

private:
    std::atomic<std::int64_t> now_;
};
