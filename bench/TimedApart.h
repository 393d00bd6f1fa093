// Two ways of doing one thing, timed apart in each iteration so that both
// meet the same load of the machine: the reference first, then the step.
// Counters: each one's mean time in milliseconds and "ratio", the step's
// time over the reference's.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

// Each returns false when it did not do its part (the run is then marked failed).
template <typename TReference, typename TStep>
void TimedApart(benchmark::State& state, const char* referenceName, TReference reference,
                const char* stepName, TStep step) {
    using TClock = std::chrono::steady_clock;
    std::chrono::duration<double> referenceTime{0}, stepTime{0};
    for (auto _ : state) {
        auto t0 = TClock::now();
        if (!reference()) state.SkipWithError("the reference did not do its part");
        auto t1 = TClock::now();
        if (!step()) state.SkipWithError("the step did not do its part");
        auto t2 = TClock::now();
        referenceTime += t1 - t0;
        stepTime += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters[referenceName] = referenceTime.count() * 1000 / n;
    state.counters[stepName] = stepTime.count() * 1000 / n;
    state.counters["ratio"] = stepTime.count() / referenceTime.count();
}
