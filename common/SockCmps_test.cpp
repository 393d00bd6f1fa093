#include "common/SockCmps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Frame(std::size_t n, char fill) {
    return std::string(1, static_cast<char>(n)) + std::string(n, fill);
}

// Feeds the pieces one after the other; for each piece, the messages that
// became complete with it.
std::vector<std::vector<std::string>> FeedPieces(TFrameReader& reader,
                                                 const std::vector<std::string>& pieces) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& piece : pieces) {
        out.emplace_back();
        std::size_t used = 0;
        while (used < piece.size()) {
            used += reader.Feed(piece.data() + used, piece.size() - used);
            if (reader.MessageReady()) {
                std::string msg = "old contents";
                reader.TakeMessage(msg);
                out.back().push_back(msg);
            }
        }
    }
    return out;
}

TEST(FrameReader, ReassemblesFramesWhateverThePieces) {
    std::string f100 = Frame(100, 'a');
    std::string twoFrames = Frame(3, 'x') + Frame(4, 'y');
    using Pieces = std::vector<std::string>;
    using Result = std::vector<std::vector<std::string>>;
    struct Case {
        const char* what;
        Pieces pieces;
        Result messages;
        bool inFrame;
    } cases[] = {
        {"100 bytes in 60, 10, 30",
         {f100.substr(0, 60), f100.substr(60, 10), f100.substr(70)},
         {{}, {}, {std::string(100, 'a')}},
         false},
        {"two frames in one read", {twoFrames}, {{"xxx", "yyyy"}}, false},
        {"zero length byte between frames",
         {Frame(1, 'p') + std::string(1, '\0') + Frame(2, 'q')},
         {{"p", "qq"}},
         false},
        {"length byte alone", {std::string(1, '\5'), "abcde"}, {{}, {"abcde"}}, false},
        {"a frame and the start of the next",
         {Frame(2, 'r') + std::string("\x09"
                                      "abc",
                                      4)},
         {{"rr"}},
         true},
        {"largest frame", {Frame(255, 'm')}, {{std::string(255, 'm')}}, false},
        {"only empty frames", {std::string(3, '\0')}, {{}}, false},
    };
    for (const Case& c : cases) {
        TFrameReader reader;
        EXPECT_EQ(FeedPieces(reader, c.pieces), c.messages) << c.what;
        EXPECT_EQ(reader.InFrame(), c.inFrame) << c.what;
    }
}

TEST(FrameReader, ResetDropsAFrameUnderWay) {
    TFrameReader reader;
    FeedPieces(reader, {std::string("\x05"
                                    "ab",
                                    3)});
    ASSERT_TRUE(reader.InFrame());
    reader.Reset();
    EXPECT_FALSE(reader.InFrame());
    EXPECT_EQ(FeedPieces(reader, {Frame(2, 'k')}), (std::vector<std::vector<std::string>>{{"kk"}}));
}

// A connected pair of non-blocking sockets: [0] is sent on, [1] read.
struct TSocketPair {
    int Fd[2] = {-1, -1};
    TSocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, Fd), 0); }
    ~TSocketPair() {
        ::close(Fd[0]);
        ::close(Fd[1]);
    }
    std::string ReadAll() {
        std::string out;
        char buf[65536];
        for (ssize_t n; (n = ::recv(Fd[1], buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
};

TEST(SendBuffer, SendsWhatTheSocketTakesAndKeepsTheRestInOrder) {
    TSocketPair pair;
    int small = 4096;
    ::setsockopt(pair.Fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    TSendBuffer out;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        out.AppendFrame(std::string(200, static_cast<char>('a' + i % 26)));
        expected += Frame(200, static_cast<char>('a' + i % 26));
    }
    EXPECT_EQ(out.Size(), expected.size());
    std::string got;
    int err = 0;
    for (int round = 0; round < 10000 && !out.Empty(); ++round) {
        ASSERT_TRUE(out.SendTo(pair.Fd[0], err));
        got += pair.ReadAll();
    }
    got += pair.ReadAll();
    EXPECT_TRUE(out.Empty());
    EXPECT_TRUE(got == expected);
}

TEST(SendBuffer, ReleaseGivesBackWhatClearKeeps) {
    TSendBuffer out;
    for (int i = 0; i < 1000; ++i) out.AppendFrame(std::string(255, 'x'));
    const std::size_t peak = out.Capacity();
    ASSERT_GE(peak, 256u * 1000);
    out.Clear(); // for the next frames of the same connection
    EXPECT_TRUE(out.Empty());
    EXPECT_EQ(out.Capacity(), peak);
    out.AppendFrame("again");
    out.Release(); // the connection ended
    EXPECT_TRUE(out.Empty());
    EXPECT_LT(out.Capacity(), 64u);
}

TEST(SockCmps, ErrorTextIsCodeCrLfAndTheSystemText) {
    std::string text = SockErrorText(ECONNREFUSED);
    EXPECT_EQ(text.rfind(std::to_string(ECONNREFUSED) + "\r\n", 0), 0u) << text;
    EXPECT_GT(text.size(), std::to_string(ECONNREFUSED).size() + 2) << text;
}

} // namespace
