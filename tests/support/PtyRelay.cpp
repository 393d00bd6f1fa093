#include "PtyRelay.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <stdexcept>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void MakeRaw(int fd) {
    termios raw{};
    if (tcgetattr(fd, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
    }
}

} // namespace

// The bytes of one direction on their way, each with the time it is due.
struct TPtyRelay::TDirection {
    std::deque<std::pair<unsigned char, std::int64_t>> queue;
    std::int64_t batchDueUs = 0;

    void Take(const unsigned char* bytes, ssize_t n, int latencyMs, const TOptions& o, std::mt19937& rng) {
        const std::int64_t now = NowUs();
        if (now >= batchDueUs) batchDueUs = now + latencyMs * 1000LL;
        const std::int64_t due = std::max<std::int64_t>(batchDueUs, now + o.HoldMs * 1000LL);
        for (ssize_t i = 0; i < n; ++i) {
            if (o.DropOneIn > 0 && rng() % static_cast<unsigned>(o.DropOneIn) == 0) continue;
            queue.emplace_back(bytes[i], due);
            if (o.DoubleOneIn > 0 && rng() % static_cast<unsigned>(o.DoubleOneIn) == 0)
                queue.emplace_back(bytes[i], due);
        }
    }

    // Writes what is due to fd; returns the time the next byte is due, or -1.
    std::int64_t Deliver(int fd, std::atomic<std::uint64_t>& count) {
        const std::int64_t now = NowUs();
        unsigned char out[512];
        size_t n = 0;
        while (n < queue.size() && n < sizeof out && queue[n].second <= now)
            out[n] = queue[n].first, ++n;
        if (n > 0 && fd >= 0) {
            const ssize_t w = ::write(fd, out, n);
            if (w > 0) {
                queue.erase(queue.begin(), queue.begin() + w);
                count += static_cast<std::uint64_t>(w);
            }
        }
        return queue.empty() ? -1 : queue.front().second;
    }
};

TPtyRelay::TPtyRelay(const std::string& linePath, const std::string& nodePath, TOptions options)
    : options_(options) {
    line_ = ::open(linePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line_ < 0) throw std::runtime_error("cannot open the line " + linePath);
    MakeRaw(line_);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    Plug(nodePath);
    thread_ = std::thread([this] { Run(); });
}

TPtyRelay::~TPtyRelay() {
    stop_ = true;
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
    HangUp(true);
    Close(pulledSlave_);
    Close(line_);
    Close(wake_);
}

void TPtyRelay::Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void TPtyRelay::SetOptions(const TOptions& options) {
    std::lock_guard guard(lock_);
    options_ = options;
}

bool TPtyRelay::Plugged() const {
    std::lock_guard guard(lock_);
    return adapter_ >= 0;
}

void TPtyRelay::HangUp(bool removeNode) {
    std::lock_guard guard(lock_);
    if (!removeNode && adapter_ >= 0 && pulledSlave_ < 0)
        pulledSlave_ = ::open(adapterName_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Closing the master side hangs up every descriptor of the slave side.
    Close(adapter_);
    ++generation_;
    if (removeNode && !nodePath_.empty()) ::unlink(nodePath_.c_str());
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
}

void TPtyRelay::Plug(const std::string& nodePath) {
    int master = -1, slave = -1;
    char name[256];
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    // The slave side is not kept open here: a second reader of the same pty
    // would compete with the server for its bytes. Until the server opens
    // the node, the master reads EIO, which Run passes over.
    ::close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    ::unlink(nodePath.c_str());
    if (::symlink(name, nodePath.c_str()) != 0) {
        ::close(master);
        throw std::runtime_error("cannot link " + nodePath);
    }
    std::lock_guard guard(lock_);
    Close(adapter_);
    Close(pulledSlave_);
    adapter_ = master;
    adapterName_ = name;
    ++generation_;
    nodePath_ = nodePath;
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
}

void TPtyRelay::SetSilent(bool silent) {
    silent_ = silent;
}

void TPtyRelay::Run() {
    TDirection toLine, toServer;
    std::mt19937 rng;
    {
        std::lock_guard guard(lock_);
        rng.seed(options_.Seed);
    }
    unsigned char buf[512];
    int generation = 0;
    // The adapter now, and its generation; what was in flight to an earlier
    // adapter is lost with it.
    auto current = [&](int& adapter, TOptions& o) {
        std::lock_guard guard(lock_);
        adapter = adapter_;
        o = options_;
        if (generation_ != generation) toServer.queue.clear();
        generation = generation_;
    };
    while (!stop_) {
        int adapter;
        TOptions o;
        current(adapter, o);
        std::int64_t next = -1;
        for (auto* d : {&toLine, &toServer}) {
            const std::int64_t due =
                d == &toLine ? d->Deliver(line_, toLine_) : d->Deliver(adapter, fromLine_);
            if (due >= 0 && (next < 0 || due < next)) next = due;
        }
        int timeoutMs = 50; // a hung-up master (no server on the node) is looked at again soon
        if (next >= 0)
            timeoutMs = static_cast<int>(std::clamp<std::int64_t>((next - NowUs()) / 1000, 0, 50));
        pollfd fds[3] = {{wake_, POLLIN, 0}, {line_, POLLIN, 0}, {adapter, POLLIN, 0}};
        const int nfds = adapter >= 0 ? 3 : 2;
        if (::poll(fds, nfds, timeoutMs) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t v;
            (void)!::read(wake_, &v, sizeof v);
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::read(line_, buf, sizeof buf);
            current(adapter, o);
            if (n > 0 && !silent_) toServer.Take(buf, n, o.LatencyMs, o, rng);
        }
        if (nfds == 3 && (fds[2].revents & (POLLIN | POLLHUP))) {
            const ssize_t n = ::read(adapter, buf, sizeof buf);
            // The host's writes go out at once: the latency timer holds
            // only what comes from the line.
            if (n > 0 && !silent_) toLine.Take(buf, n, 0, o, rng);
            // EIO: no server has the node open. Wait a little rather than spin.
            if (n < 0 && errno == EIO) ::poll(nullptr, 0, 5);
        }
    }
}
