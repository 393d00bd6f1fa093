// The adapter of the line tests: bytes pass both ways and late, a pulled
// adapter hangs the server's descriptor up, a new one answers under a name.
#include "support/PtyRelay.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The simulated line's side: a pty whose slave the relay opens.
struct TLine {
    int master = -1, slave = -1;
    std::string path;
    TLine() {
        char name[256];
        termios raw{};
        cfmakeraw(&raw);
        EXPECT_EQ(openpty(&master, &slave, name, &raw, nullptr), 0);
        path = name;
    }
    ~TLine() {
        ::close(slave);
        ::close(master);
    }
};

int OpenNode(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0) {
        termios raw{};
        tcgetattr(fd, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
    }
    return fd;
}

// Reads n bytes within 5 s; the text read, shorter on a time-out or an error.
std::string ReadBytes(int fd, size_t n, int* error = nullptr) {
    std::string got;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (got.size() < n && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0) {
            if (error) *error = r < 0 ? errno : 0;
            break;
        }
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

TEST(PtyRelay, BytesPassBothWaysNoSoonerThanTheAdaptersLatency) {
    TLine line;
    TTempDir dir;
    TPtyRelay relay(line.path, dir.Path() + "/ttyUSB0", {.LatencyMs = 16, .HoldMs = 40});
    const int server = OpenNode(relay.NodePath());
    ASSERT_GE(server, 0);

    auto sent = Clock::now();
    ASSERT_EQ(::write(server, "take", 4), 4);
    EXPECT_EQ(ReadBytes(line.master, 4), "take");
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(40));

    sent = Clock::now();
    ASSERT_EQ(::write(line.master, "answer", 6), 6);
    EXPECT_EQ(ReadBytes(server, 6), "answer");
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(40));
    ::close(server);
}

TEST(PtyRelay, TheLatencyHoldsOnlyWhatComesFromTheLine) {
    TLine line;
    TTempDir dir;
    TPtyRelay relay(line.path, dir.Path() + "/ttyUSB0", {.LatencyMs = 2000});
    const int server = OpenNode(relay.NodePath());
    ASSERT_GE(server, 0);

    const auto sent = Clock::now();
    ASSERT_EQ(::write(line.master, "answer", 6), 6);
    ASSERT_EQ(::write(server, "take", 4), 4);
    // The host's write overtakes the line's bytes held by the latency.
    EXPECT_EQ(ReadBytes(line.master, 4), "take");
    pollfd p{server, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the line's bytes are still held";
    EXPECT_EQ(ReadBytes(server, 6), "answer");
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(2000));
    ::close(server);
}

TEST(PtyRelay, APulledAdapterHangsUpAndANewOneAnswersUnderAnotherName) {
    TLine line;
    TTempDir dir;
    TPtyRelay relay(line.path, dir.Path() + "/ttyUSB0");
    const int server = OpenNode(relay.NodePath());
    ASSERT_GE(server, 0);

    relay.HangUp(true);
    // A hung-up tty reads as the end of the file and refuses writes.
    int error = 0;
    EXPECT_EQ(ReadBytes(server, 1, &error), "");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(::write(server, "x", 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_LT(OpenNode(dir.Path() + "/ttyUSB0"), 0);
    ::close(server);

    relay.Plug(dir.Path() + "/ttyUSB1");
    const int again = OpenNode(dir.Path() + "/ttyUSB1");
    ASSERT_GE(again, 0);
    ASSERT_EQ(::write(line.master, "back", 4), 4);
    EXPECT_EQ(ReadBytes(again, 4), "back");
    ::close(again);
}

TEST(PtyRelay, ASilentAdapterTakesWritesAndDeliversNothing) {
    TLine line;
    TTempDir dir;
    TPtyRelay relay(line.path, dir.Path() + "/ttyUSB0");
    const int server = OpenNode(relay.NodePath());
    ASSERT_GE(server, 0);
    relay.SetSilent(true);
    ASSERT_EQ(::write(server, "lost", 4), 4);
    pollfd p{line.master, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 300), 0);
    relay.SetSilent(false);
    ASSERT_EQ(::write(server, "kept", 4), 4);
    EXPECT_EQ(ReadBytes(line.master, 4), "kept");
    ::close(server);
}

} // namespace
