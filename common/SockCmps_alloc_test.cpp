// What the socket components do when memory runs out. The program has
// allocation functions of its own, so that a test can make one fail.
#include "common/SockCmps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<int> failIn{0}; // the n-th allocation from now fails; 0: none

void FailAllocation(int n) { failIn = n; }

} // namespace

void* operator new(std::size_t size) {
    if (failIn.load() > 0 && failIn.fetch_sub(1) == 1) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(SendBufferOutOfMemory, AFrameIsQueuedWholeOrNotAtAll) {
    TSendBuffer out;
    // The frame's length byte still fits the buffer's own room; its text needs memory.
    const std::string text(100, 'x');
    FailAllocation(1);
    EXPECT_THROW(out.AppendFrame(text), std::bad_alloc);
    FailAllocation(0);
    EXPECT_TRUE(out.Empty());

    out.AppendFrame("ok");
    FailAllocation(1);
    EXPECT_THROW(out.AppendFrame(text), std::bad_alloc);
    FailAllocation(0);

    // The peer gets the frames that were queued and nothing of the others.
    int fd[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd), 0);
    int err = 0;
    ASSERT_TRUE(out.SendTo(fd[0], err));
    char buf[256];
    ssize_t n = ::recv(fd[1], buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), std::string("\x02ok", 3));
    ::close(fd[0]);
    ::close(fd[1]);
}

} // namespace
