#include "platform/MonotonicClock.h"

#include <cerrno>
#include <ctime>

namespace {

class TSystemClock final : public TMonotonicClock {
public:
    std::int64_t NowUs() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }

    void SleepUntilUs(std::int64_t t) override { SleepUntilUsWith(t, clock_nanosleep); }
};

} // namespace

void SleepUntilUsWith(std::int64_t t, TAbsoluteSleep sleep) {
    // An absolute deadline: repeated sleeps do not add up their overshoot.
    timespec ts{static_cast<time_t>(t / 1000000), static_cast<long>(t % 1000000) * 1000};
    int err;
    while ((err = sleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr)) == EINTR) {
    }
    if (err == 0) return;
    // Refused otherwise: what is left of the wait, relative to now, so that
    // a caller that polls on the deadline never spins.
    for (std::int64_t left = t - SystemClock().NowUs(); left > 0; left = t - SystemClock().NowUs()) {
        timespec rest{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
        nanosleep(&rest, nullptr);
    }
}

TMonotonicClock& SystemClock() {
    static TSystemClock clock;
    return clock;
}
