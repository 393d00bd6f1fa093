#include "common/SelfMsgs.h"

#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

struct TReceived {
    std::int32_t MsgId;
    std::string Text;
    bool LoopBack;
};

// A program path of its own for each test, so that tests never meet.
class SelfMessages : public ::testing::Test {
protected:
    void SetUp() override {
        receiver = std::make_unique<TSelfMessenger>(dir.File("bin/tillserver"));
        receiver->OnSelfEvent = [this](TSelfMessenger&, std::int32_t id, const std::string& text,
                                       bool loopBack) {
            received.push_back({id, text, loopBack});
        };
        ASSERT_TRUE(receiver->Listen());
    }
    bool WaitMessages(std::size_t n) {
        return WaitFor([&] { return received.size() >= n; }, 5000);
    }
    TTempDir dir;
    std::unique_ptr<TSelfMessenger> receiver;
    std::vector<TReceived> received;
};

TEST_F(SelfMessages, ASecondCopyReachesTheFirstAndTheTextIsCutTo255) {
    TSelfMessenger second(dir.File("bin/tillserver"));
    second.SetAppIdForTesting(receiver->AppId() + 1);
    EXPECT_FALSE(second.Listen()); // the first copy listens
    ASSERT_TRUE(second.SendSelfMessage(TSelfMessenger::smQuit, "secret"));
    ASSERT_TRUE(second.SendSelfMessage(TSelfMessenger::smRestore, std::string(300, 'x')));
    ASSERT_TRUE(WaitMessages(2));
    EXPECT_EQ(received[0].MsgId, TSelfMessenger::smQuit);
    EXPECT_EQ(received[0].Text, "secret");
    EXPECT_FALSE(received[0].LoopBack);
    EXPECT_EQ(received[1].MsgId, TSelfMessenger::smRestore);
    EXPECT_EQ(received[1].Text, std::string(255, 'x'));
}

TEST_F(SelfMessages, OwnMessagesArriveMarkedAsLoopBack) {
    ASSERT_TRUE(receiver->SendSelfMessage(7, "mine"));
    ASSERT_TRUE(WaitMessages(1));
    EXPECT_TRUE(received[0].LoopBack);
    EXPECT_EQ(received[0].MsgId, 7);
}

TEST_F(SelfMessages, CopiesInOtherFoldersDoNotMeet) {
    TSelfMessenger elsewhere(dir.File("other/tillserver"));
    EXPECT_NE(elsewhere.SocketPath(), receiver->SocketPath());
    EXPECT_FALSE(elsewhere.SendSelfMessage(TSelfMessenger::smQuit, "x"));
    EXPECT_TRUE(elsewhere.Listen());
    WaitFor([] { return false; }, 100);
    EXPECT_TRUE(received.empty());
}

TEST_F(SelfMessages, ACopyThatEndedLeavesItsSocketToTheNext) {
    const std::string path = receiver->SocketPath();
    // A socket file left behind by a copy that was killed.
    receiver.reset();
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    TSelfMessenger next(dir.File("bin/tillserver"));
    EXPECT_TRUE(next.Listen());
}

TEST_F(SelfMessages, TheNameIsTheProgramPathAndLongPathsStillFit) {
    std::string expected = dir.File("bin/tillserver");
    for (char& c : expected)
        if (c == '/') c = '_';
    EXPECT_EQ(receiver->Name(), expected);
    TSelfMessenger deep(dir.File(std::string(300, 'd') + "/tillserver"));
    EXPECT_LT(deep.SocketPath().size(), sizeof(sockaddr_un::sun_path));
    EXPECT_TRUE(deep.Listen());
}

// Another user cannot reach the socket: its folder is this user's alone.
TEST_F(SelfMessages, AnotherUserCannotSend) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string path = receiver->SocketPath();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    pid_t child = fork();
    if (child == 0) {
        // Only system calls between fork and _exit.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        _exit(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
