// Echo throughput of the ECR server's TCP server against the ceiling of this
// machine: 500 clients connected at once, each sending 1,000 frames of mixed
// sizes and reading them back, first through a minimal blocking echo server
// (a thread per connection, echoing bytes as they come), then through
// TSockServer echoing every message from OnDataIn with SendData. The same
// client load drives both; every client checks that its echo is exactly
// what it sent, so no frame is lost, cut, mixed or reordered.
//
// The window is how many frames a client keeps in flight: 1 is strict
// request and answer, as the services talk; 16 keeps the server busy.
#include "tillserver/SockServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kClients = 500;
constexpr int kFrames = 1000;
constexpr int kDriverThreads = 4;

// The frames one client sends: sizes 4..255 from a fixed pseudo-random
// sequence, each starting with the client's number and the frame's number.
struct TClientLoad {
    std::string bytes;             // all frames, as they go on the wire
    std::vector<std::size_t> ends; // offset after each frame
};

TClientLoad MakeLoad(int client) {
    TClientLoad load;
    std::uint32_t seed = 2166136261u ^ static_cast<std::uint32_t>(client * 7919);
    for (int f = 0; f < kFrames; ++f) {
        seed = seed * 1664525u + 1013904223u;
        std::size_t size = 4 + (seed >> 8) % 252;
        load.bytes += static_cast<char>(size);
        load.bytes += static_cast<char>(client >> 8);
        load.bytes += static_cast<char>(client);
        load.bytes += static_cast<char>(f >> 8);
        load.bytes += static_cast<char>(f);
        for (std::size_t i = 4; i < size; ++i)
            load.bytes += static_cast<char>('a' + (client + f + i) % 26);
        load.ends.push_back(load.bytes.size());
    }
    return load;
}

const std::vector<TClientLoad>& Loads() {
    static const std::vector<TClientLoad> loads = [] {
        std::vector<TClientLoad> v;
        for (int c = 0; c < kClients; ++c)
            v.push_back(MakeLoad(c));
        return v;
    }();
    return loads;
}

std::uint64_t TotalFrames() {
    return std::uint64_t{kClients} * kFrames;
}

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

int ConnectBlocking(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in addr = Loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// One client connection of the load.
struct TConn {
    int fd = -1;
    const TClientLoad* load = nullptr;
    std::size_t sent = 0;     // bytes written
    std::size_t received = 0; // bytes read back and checked
    int framesSent = 0;
    int framesBack = 0;
    bool wantWrite = false;
    bool bad = false;
    TConn() = default;
    TConn(const TConn&) = delete;
    TConn& operator=(const TConn&) = delete;
    ~TConn() {
        if (fd >= 0) ::close(fd);
    }
};

// Drives a share of the connections with epoll until every frame is back;
// false when an echo differed from what was sent or the bound passed.
bool DriveClients(std::vector<TConn*> conns, int window) {
    int ep = ::epoll_create1(EPOLL_CLOEXEC);
    for (TConn* c : conns) {
        epoll_event ev{EPOLLIN, {.ptr = c}};
        ::epoll_ctl(ep, EPOLL_CTL_ADD, c->fd, &ev);
    }
    auto pump = [&](TConn* c) {
        // Frames up to the window go out.
        int allowed = std::min(kFrames, c->framesBack + window);
        std::size_t until = allowed > 0 ? c->load->ends[static_cast<std::size_t>(allowed - 1)] : 0;
        while (c->sent < until) {
            ssize_t n =
                ::send(c->fd, c->load->bytes.data() + c->sent, until - c->sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            c->sent += static_cast<std::size_t>(n);
        }
        while (c->framesSent < kFrames &&
               c->load->ends[static_cast<std::size_t>(c->framesSent)] <= c->sent)
            ++c->framesSent;
        bool want = c->sent < until;
        if (want != c->wantWrite) {
            c->wantWrite = want;
            std::uint32_t mask = EPOLLIN;
            if (want) mask |= EPOLLOUT;
            epoll_event ev{mask, {.ptr = c}};
            ::epoll_ctl(ep, EPOLL_CTL_MOD, c->fd, &ev);
        }
    };
    int unfinished = static_cast<int>(conns.size());
    bool ok = true;
    for (TConn* c : conns)
        pump(c);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    char buf[65536];
    epoll_event events[64];
    while (unfinished > 0 && ok) {
        if (std::chrono::steady_clock::now() > deadline) {
            ok = false;
            break;
        }
        int n = ::epoll_wait(ep, events, 64, 1000);
        for (int i = 0; i < n; ++i) {
            TConn* c = static_cast<TConn*>(events[i].data.ptr);
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                ssize_t got = ::recv(c->fd, buf, sizeof buf, 0);
                if (got == 0 || (got < 0 && errno != EAGAIN)) {
                    ok = false; // the server closed or reset a connection
                    break;
                }
                if (got > 0) {
                    const std::string& expected = c->load->bytes;
                    auto g = static_cast<std::size_t>(got);
                    if (c->received + g > c->sent ||
                        std::memcmp(buf, expected.data() + c->received, g) != 0) {
                        c->bad =
                            true; // more than was sent, or other bytes: lost, cut or out of order
                        ok = false;
                        break;
                    }
                    int before = c->framesBack;
                    c->received += g;
                    while (c->framesBack < kFrames &&
                           c->load->ends[static_cast<std::size_t>(c->framesBack)] <= c->received)
                        ++c->framesBack;
                    if (c->framesBack == kFrames && before < kFrames) --unfinished;
                }
            }
            pump(c);
        }
    }
    ::close(ep);
    return ok;
}

struct TLoadResult {
    double Seconds = -1;  // of the load, negative when it failed
    double ServerCpu = 0; // CPU seconds of the server's thread meanwhile
};

// The CPU time of a thread, in seconds.
double ThreadCpu(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Connects all clients, waits until the server has accepted them, then runs
// the load. `serverClock` is the CPU clock of a single-threaded server.
TLoadResult RunLoad(std::uint16_t port, const std::atomic<int>& accepted, int window,
                    std::optional<clockid_t> serverClock = std::nullopt) {
    // Both servers listen with a backlog of 8: a client connects only while
    // fewer than 4 wait to be accepted, or its SYN would be dropped and
    // retried a second later.
    std::vector<TConn> conns(kClients);
    auto acceptDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto acceptedAtLeast = [&](int n) {
        while (accepted.load() < n) {
            if (std::chrono::steady_clock::now() > acceptDeadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
    };
    for (int i = 0; i < kClients; ++i) {
        if (!acceptedAtLeast(i - 4)) return {};
        conns[i].load = &Loads()[static_cast<std::size_t>(i)];
        conns[i].fd = ConnectBlocking(port);
        if (conns[i].fd < 0) return {};
    }
    if (!acceptedAtLeast(kClients)) return {};
    std::vector<std::vector<TConn*>> shares(kDriverThreads);
    for (int i = 0; i < kClients; ++i)
        shares[static_cast<std::size_t>(i % kDriverThreads)].push_back(&conns[i]);
    std::atomic<bool> ok{true};
    double cpuAtStart = serverClock ? ThreadCpu(*serverClock) : 0;
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> drivers;
    for (auto& share : shares)
        drivers.emplace_back([&ok, share, window] {
            if (!DriveClients(share, window)) ok = false;
        });
    for (auto& t : drivers)
        t.join();
    TLoadResult result;
    result.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (serverClock) result.ServerCpu = ThreadCpu(*serverClock) - cpuAtStart;
    for (TConn& c : conns)
        if (c.framesBack != kFrames || c.received != c.load->bytes.size()) ok = false;
    if (!ok) result.Seconds = -1;
    return result;
}

// The ceiling: blocking sockets, a thread per connection, bytes echoed as
// they come.
double RunReference(int window) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = Loopback(0);
    socklen_t len = sizeof addr;
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 8);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::atomic<int> accepted{0};
    std::vector<std::thread> echoers;
    std::thread acceptor([&] {
        for (;;) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return; // the listener was shut down
            int nodelay = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
            echoers.emplace_back([fd] {
                char buf[65536];
                for (;;) {
                    ssize_t n = ::read(fd, buf, sizeof buf);
                    if (n <= 0) break;
                    for (ssize_t done = 0; done < n;) {
                        ssize_t w = ::write(fd, buf + done, static_cast<std::size_t>(n - done));
                        if (w <= 0) break;
                        done += w;
                    }
                }
                ::close(fd);
            });
            ++accepted;
        }
    });
    TLoadResult result = RunLoad(ntohs(addr.sin_port), accepted, window);
    ::shutdown(listener, SHUT_RDWR);
    acceptor.join();
    for (auto& t : echoers)
        t.join();
    ::close(listener);
    return result.Seconds;
}

// TSockServer on the Qt event loop of this thread.
TLoadResult RunSockServer(int window) {
    TSockServer server;
    server.LocalPort = 0;
    std::atomic<int> accepted{0};
    server.OnConnect = [&](std::uint16_t) { ++accepted; };
    server.OnDataIn = [&](std::uint16_t id, const std::string& data) { server.SendData(id, data); };
    server.Listen();
    clockid_t serverClock{};
    ::pthread_getcpuclockid(::pthread_self(), &serverClock);
    QEventLoop loop;
    TLoadResult result;
    std::thread load([&] {
        result = RunLoad(server.BoundPort(), accepted, window, serverClock);
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    load.join();
    return result;
}

void BM_EchoAgainstBlockingReference(benchmark::State& state) {
    int window = static_cast<int>(state.range(0));
    Loads();
    double refRate = 0, rate = 0, busy = 0;
    for (auto _ : state) {
        double ref = RunReference(window);
        TLoadResult ours = RunSockServer(window);
        if (ref <= 0 || ours.Seconds <= 0) {
            state.SkipWithError("a frame was lost, cut, mixed or reordered, or the run timed out");
            return;
        }
        state.SetIterationTime(ours.Seconds);
        refRate = static_cast<double>(TotalFrames()) / ref;
        rate = static_cast<double>(TotalFrames()) / ours.Seconds;
        busy = ours.ServerCpu / ours.Seconds;
    }
    state.counters["frames_per_s"] = rate;
    state.counters["reference_frames_per_s"] = refRate;
    state.counters["ratio"] = rate / refRate;
    // How much of the load time the server's one thread was on a CPU.
    state.counters["server_thread_busy"] = busy;
}
BENCHMARK(BM_EchoAgainstBlockingReference)
    ->ArgName("window")
    ->Arg(1)
    ->Arg(16)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 1,000 sockets on each side and a few more: the soft limit goes as far as
// the hard one allows.
void RaiseOpenFileLimit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
}

} // namespace

int main(int argc, char** argv) {
    RaiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
