#include "platform/ThreadPriority.h"

#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

int SetRealTime(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_RR, &param);
}

} // namespace

int RaiseThreadPriority() {
    const int highest = sched_get_priority_max(SCHED_RR);
    int err = SetRealTime(highest);
    if (err == 0) return 0;
    // Without the capability, RLIMIT_RTPRIO caps what an unprivileged
    // process may ask for.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
        int allowed =
            static_cast<int>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(highest)));
        if (SetRealTime(allowed) == 0) return 0;
    }
    // On Linux the nice value belongs to the thread (its task id); RLIMIT_NICE
    // gives the lowest one allowed as 20 - limit.
    const id_t self = static_cast<id_t>(gettid());
    if (setpriority(PRIO_PROCESS, self, -20) != 0 && getrlimit(RLIMIT_NICE, &limit) == 0) {
        int lowest = 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
        errno = 0;
        int current = getpriority(PRIO_PROCESS, self);
        if (errno == 0 && lowest < current) setpriority(PRIO_PROCESS, self, lowest);
    }
    return err;
}
