// The register line under load: full poll cycles against simulated registers
// that take every byte's wire time at 4800 and 9600 baud, compared with the
// cycle the line's own timing gives (transmit times of every frame both ways
// plus the fixed waits); and the CPU time the server's threads use while
// polling 99 registers, with the registers in a process of their own.
//
// Counters: measured_ms (mean cycle), computed_ms, ratio = measured/computed
// (ratio_median for the median cycle);
// cpu_pct = CPU time of the server process per wall time, in % of one core.
#include "tillserver/PolObj.h"
#include "tillserver/ProtConst.h"
#include "tillserver/SimpleComObject.h"
#include "tools/ecrsim/EcrRequests.h"
#include "tools/ecrsim/EcrSimProcess.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

const std::string kRequest = CardPaymentPreRequest("4400123", "12.50", "");
const std::string kAnswer = "C;PAID 12.50;";

// Bytes of one turn with an idle register (idle reply of 7 characters):
// take, reply block, ACK, free frame.
double IdleTurnBytes(int preamble) {
    return 4 + (1 + 7 + 1 + 2) + 2 + (2 * preamble + 3);
}

// Bytes of one turn with a card payment answered at once: take, request
// block, ACK, answer block with preamble, the register's ACK, free frame.
double OnLineTurnBytes(int preamble, std::size_t requestLength) {
    return 4 + (1 + static_cast<double>(requestLength) + 1 + 2) + 2 +
           (preamble + 1 + static_cast<double>(kAnswer.size()) + 1 + 2) + 1 + (2 * preamble + 3);
}

// The moments at which register 1 answered its take, one per cycle.
class TCycleMarks {
public:
    void Mark() {
        std::lock_guard guard(lock_);
        marks_.push_back(TClock::now());
        changed_.notify_all();
    }
    TClock::time_point WaitFor(std::size_t n) {
        std::unique_lock guard(lock_);
        if (!changed_.wait_for(guard, std::chrono::seconds(60), [&] { return marks_.size() > n; }))
            throw std::runtime_error("no poll cycle within 60 s");
        return marks_[n];
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<TClock::time_point> marks_;
};

void PollCycle(benchmark::State& state) {
    const auto baud = static_cast<std::uint32_t>(state.range(0));
    const int ecrs = static_cast<int>(state.range(1));
    const bool online = state.range(2) != 0;

    TEcrSimulator sim;
    sim.SetLine(baud, true);
    for (int ecr = 1; ecr <= ecrs; ++ecr)
        sim.AddEcr(ecr);
    if (online) sim.QueueRequest(1, kRequest);
    sim.Start();
    TSimpleComObject com;
    com.SetPortName(sim.PortName());
    com.SetSpeed(baud);
    com.Open();

    TCycleMarks marks;
    TPolThread poll;
    poll.SetCom(&com);
    poll.SetOnInLinePoll([&](int ecr, int, const std::string&) {
        if (ecr == 1) marks.Mark();
        poll.Release();
    });
    poll.SetOnRequest([&](int ecr, int, const std::string&) {
        if (ecr == 1) marks.Mark();
        poll.SetAnswer(kAnswer); // a client that answers at once
    });
    poll.SetOnAnswerSent([&](int ecr, int) { sim.QueueRequest(ecr, kRequest); });
    for (int ecr = 1; ecr <= ecrs; ++ecr)
        poll.AddEcr(ecr);
    poll.Start();

    const int preamble = PreambleCount(SpeedIndexOf(baud));
    const std::size_t requestLength = std::string("100001;0;").size() + kRequest.size();
    const double bytes =
        online ? OnLineTurnBytes(preamble, requestLength) + (ecrs - 1) * IdleTurnBytes(preamble)
               : ecrs * IdleTurnBytes(preamble);
    const double computedMs = bytes * 10000.0 / baud;

    std::size_t n = 1; // the first cycle starts the measurement
    TClock::time_point last = marks.WaitFor(0);
    std::vector<double> cycles;
    for (auto _ : state) {
        TClock::time_point next = marks.WaitFor(n++);
        double ms = std::chrono::duration<double, std::milli>(next - last).count();
        state.SetIterationTime(ms / 1000.0);
        cycles.push_back(ms);
        last = next;
    }
    double total = 0;
    for (double ms : cycles)
        total += ms;
    const double meanMs = total / static_cast<double>(cycles.size());
    std::sort(cycles.begin(), cycles.end());
    const double medianMs = cycles[cycles.size() / 2];
    state.counters["measured_ms"] = meanMs;
    state.counters["computed_ms"] = computedMs;
    state.counters["ratio"] = meanMs / computedMs;
    state.counters["ratio_median"] = medianMs / computedMs;
}

double ProcessCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// CPU of the whole server process (polling and noise threads; the main
// thread only sleeps) while it polls 99 registers for a while.
void PollingCpu(benchmark::State& state) {
    const auto baud = static_cast<std::uint32_t>(state.range(0));
    const char* env = std::getenv("MEROVO_BENCH_CPU_SECONDS");
    const int seconds = env ? std::atoi(env) : 60;
    std::vector<std::string> args{"--baud", std::to_string(baud), "--wire-time"};
    for (int ecr = 1; ecr <= 99; ++ecr)
        args.push_back(std::to_string(ecr));
    TEcrSimProcess sim(ECRSIM_PROGRAM, args);
    TSimpleComObject com;
    com.SetPortName(sim.Port());
    com.SetSpeed(baud);
    com.Open();
    com.ResumeNoise();
    int turns = 0;
    TPolThread poll;
    poll.SetCom(&com);
    poll.SetOnInLinePoll([&](int, int, const std::string&) {
        ++turns;
        poll.Release();
    });
    for (int ecr = 1; ecr <= 99; ++ecr)
        poll.AddEcr(ecr);
    poll.Start();
    std::this_thread::sleep_for(std::chrono::seconds(2)); // into the steady state
    for (auto _ : state) {
        const int turnsBefore = turns;
        const double cpuBefore = ProcessCpuSeconds();
        const auto start = TClock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double wall = std::chrono::duration<double>(TClock::now() - start).count();
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        state.SetIterationTime(wall);
        state.counters["cpu_pct"] = 100.0 * cpu / wall;
        state.counters["cpu_ms_per_min"] = 1000.0 * cpu * 60.0 / wall;
        state.counters["turns_per_min"] = (turns - turnsBefore) * 60.0 / wall;
    }
}

} // namespace

// Short cycles get more turns, so that one slow wake-up of a loaded
// machine does not decide the figure.
BENCHMARK(PollCycle)
    ->ArgNames({"baud", "ecrs", "online"})
    ->Args({4800, 1, 0})
    ->Args({9600, 1, 0})
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PollCycle)
    ->ArgNames({"baud", "ecrs", "online"})
    ->Args({4800, 10, 0})
    ->Args({4800, 10, 1})
    ->Args({9600, 10, 0})
    ->Args({9600, 10, 1})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PollCycle)
    ->ArgNames({"baud", "ecrs", "online"})
    ->Args({4800, 99, 0})
    ->Args({9600, 99, 0})
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(PollingCpu)
    ->ArgNames({"baud"})
    ->Arg(9600)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
