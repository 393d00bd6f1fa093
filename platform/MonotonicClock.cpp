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

    void SleepUntilUs(std::int64_t t) override {
        // An absolute deadline: repeated sleeps do not add up their overshoot.
        timespec ts{static_cast<time_t>(t / 1000000), static_cast<long>(t % 1000000) * 1000};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
};

} // namespace

TMonotonicClock& SystemClock() {
    static TSystemClock clock;
    return clock;
}
