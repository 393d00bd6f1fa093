#include "platform/MonotonicClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> refusals{0};

int RefusingSleep(clockid_t, int, const timespec*, timespec*) {
    ++refusals;
    return EINVAL;
}

// The absolute sleep refused (not by a signal): the wait still lasts until
// its deadline, in a few sleeps, not a spin of calls.
TEST(MonotonicClock, ASleepTheSystemRefusesStillWaitsUntilTheDeadline) {
    refusals = 0;
    const std::int64_t deadline = SystemClock().NowUs() + 50000;
    SleepUntilUsWith(deadline, RefusingSleep);
    EXPECT_GE(SystemClock().NowUs(), deadline);
    EXPECT_EQ(refusals, 1);
}

} // namespace
