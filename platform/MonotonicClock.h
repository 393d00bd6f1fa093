// Monotonic time for the serial line and its time-outs: 64-bit microseconds
// from an arbitrary start, so that no tick ever wraps. Code that waits or
// measures takes a TMonotonicClock, so tests can run it on a fake clock.
#pragma once

#include <cstdint>
#include <ctime>

class TMonotonicClock {
public:
    virtual ~TMonotonicClock() = default;
    // Microseconds since an arbitrary start; never goes back.
    virtual std::int64_t NowUs() const = 0;
    // Returns at or after the time t (microseconds on this clock).
    virtual void SleepUntilUs(std::int64_t t) = 0;

    std::int64_t NowMs() const { return NowUs() / 1000; }
    void SleepForUs(std::int64_t us) { SleepUntilUs(NowUs() + us); }
};

// CLOCK_MONOTONIC.
TMonotonicClock& SystemClock();

// The system clock's SleepUntilUs with its absolute sleep given (the
// signature and results of clock_nanosleep): a sleep that fails otherwise
// than by a signal is followed by sleeps relative to now until t.
using TAbsoluteSleep = int (*)(clockid_t, int, const timespec*, timespec*);
void SleepUntilUsWith(std::int64_t t, TAbsoluteSleep sleep);
