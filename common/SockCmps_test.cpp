#include "common/SockCmps.h"

#include <gtest/gtest.h>

#include <cerrno>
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

TEST(SockCmps, ErrorTextIsCodeCrLfAndTheSystemText) {
    std::string text = SockErrorText(ECONNREFUSED);
    EXPECT_EQ(text.rfind(std::to_string(ECONNREFUSED) + "\r\n", 0), 0u) << text;
    EXPECT_GT(text.size(), std::to_string(ECONNREFUSED).size() + 2) << text;
}

} // namespace
