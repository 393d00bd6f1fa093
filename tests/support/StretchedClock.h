// The system clock slowed down by a factor. A line object on it waits that
// many times longer in real time for every reply, byte and ACK, so that a
// simulated register on a busy machine, whose thread may get no CPU for tens
// of milliseconds, still answers within the line's windows. The windows
// themselves are tested exactly on TFakeClock. Writes are paced by the same
// factor, so a turn on the line takes that much longer too.
#pragma once

#include "platform/MonotonicClock.h"

class TStretchedClock final : public TMonotonicClock {
public:
    explicit TStretchedClock(int factor) : factor_(factor), originUs_(SystemClock().NowUs()) {}
    std::int64_t NowUs() const override {
        return originUs_ + (SystemClock().NowUs() - originUs_) / factor_;
    }
    void SleepUntilUs(std::int64_t t) override {
        SystemClock().SleepUntilUs(originUs_ + (t - originUs_) * factor_);
    }
    int Factor() const { return factor_; }

private:
    const int factor_;
    const std::int64_t originUs_;
};

// The factor for line objects in tests over a pseudo-terminal: a 50 ms reply
// window becomes half a second, longer than the stalls of a thread or of the
// terminal's delivery seen on an overloaded machine.
inline constexpr int kPtyLineStretch = 10;
