// The round's pace of the register line as a shop's lines give it, the
// polling thread on its serial object against registers simulated with wire
// time:
//   RoundPace/baud:9600 and baud:19200
//       seven idle registers, polled straight on the simulator's pty and
//       through a relay of ptys that passes the bytes as a USB-serial
//       adapter does (in batches, 16 ms after their first byte), the two in
//       turn in every iteration so that both meet the same load: rounds per
//       second each way and ratio = adapter / straight (the goal: 0.95 or
//       more). The adapter holds every reply until 16 ms after its first
//       byte and the next take waits for it, so a turn whose reply is
//       shorter on the wire than that loses the difference: with the idle
//       registers' 11-byte replies the ratio cannot pass about 0.90 at
//       9600 baud and 0.64 at 19200.
//   AbsentRegisters/baud:9600
//       the same seven registers straight on the pty, with 90 more polled
//       that never answer, against none absent: the present registers'
//       takes per second each way, their ratio, and silent_ms, what the
//       90 absent registers add to a round, per register.
// Run it from a Release build: build-bench/bench/line_bench.
#include "tests/support/PtyRelay.h"
#include "tests/support/TempDir.h"
#include "tillserver/PolObj.h"
#include "tillserver/SimpleComObject.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kPresent = 7;

// The seconds that `rounds` rounds take, counted between ECR 1's turns,
// once the line has settled and the absent registers are known as such.
double RoundsSeconds(std::uint32_t baud, int adapterLatencyMs, int absent, int rounds) {
    TEcrSimulator sim;
    sim.SetLine(baud, true);
    for (int ecr = 1; ecr <= kPresent; ++ecr)
        sim.AddEcr(ecr);
    sim.Start();
    TTempDir dir;
    std::unique_ptr<TPtyRelay> relay;
    if (adapterLatencyMs > 0)
        relay = std::make_unique<TPtyRelay>(sim.PortName(), dir.File("ttyUSB0"),
                                            TPtyRelay::TOptions{.LatencyMs = adapterLatencyMs});
    TSimpleComObject com;
    com.SetPortName(relay ? relay->NodePath() : sim.PortName());
    com.SetSpeed(baud);
    com.Open();

    std::mutex lock;
    std::condition_variable changed;
    std::vector<TClock::time_point> marks;
    TPolThread poll;
    poll.SetCom(&com);
    poll.SetOnInLinePoll([&](int ecr, int, const std::string&) {
        if (ecr == 1) {
            std::lock_guard guard(lock);
            marks.push_back(TClock::now());
            changed.notify_all();
        }
        poll.Release();
    });
    for (int ecr = 1; ecr <= kPresent + absent; ++ecr)
        poll.AddEcr(ecr);
    poll.Start();
    constexpr std::size_t kSettle = TPolThread::kAbsentAfter + 1;
    std::unique_lock guard(lock);
    if (!changed.wait_for(guard, std::chrono::seconds(30 + rounds * absent / 10),
                          [&] { return marks.size() > kSettle + static_cast<std::size_t>(rounds); }))
        throw std::runtime_error("the rounds did not come");
    return std::chrono::duration<double>(marks[kSettle + static_cast<std::size_t>(rounds)] - marks[kSettle])
        .count();
}

void RoundPace(benchmark::State& state) {
    const auto baud = static_cast<std::uint32_t>(state.range(0));
    constexpr int kRounds = 40;
    double straight = 0, adapter = 0;
    for (auto _ : state) {
        const double s = RoundsSeconds(baud, 0, 0, kRounds);
        const double a = RoundsSeconds(baud, 16, 0, kRounds);
        straight += s;
        adapter += a;
        state.SetIterationTime(s + a);
    }
    const double n = static_cast<double>(state.iterations()) * kRounds;
    state.counters["straight_rounds_per_s"] = n / straight;
    state.counters["adapter_rounds_per_s"] = n / adapter;
    state.counters["ratio"] = straight / adapter;
}

void AbsentRegisters(benchmark::State& state) {
    const auto baud = static_cast<std::uint32_t>(state.range(0));
    constexpr int kAbsent = 90;
    constexpr int kRounds = 30;
    double none = 0, some = 0;
    for (auto _ : state) {
        const double s = RoundsSeconds(baud, 0, 0, kRounds);
        const double a = RoundsSeconds(baud, 0, kAbsent, kRounds);
        none += s;
        some += a;
        state.SetIterationTime(s + a);
    }
    const double n = static_cast<double>(state.iterations()) * kRounds;
    state.counters["takes_per_s_none_absent"] = n * kPresent / none;
    state.counters["takes_per_s_90_absent"] = n * kPresent / some;
    state.counters["ratio"] = none / some;
    state.counters["silent_ms"] = 1000.0 * (some - none) / n / kAbsent;
}

} // namespace

BENCHMARK(RoundPace)
    ->ArgNames({"baud"})
    ->Arg(9600)
    ->Arg(19200)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(AbsentRegisters)
    ->ArgNames({"baud"})
    ->Arg(9600)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
