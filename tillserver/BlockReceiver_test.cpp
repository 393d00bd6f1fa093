#include "tillserver/BlockReceiver.h"

#include "tillserver/ProtConst.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TTimed {
    std::int64_t AtMs;
    std::string Bytes; // arrive together at AtMs
};

struct TCase {
    const char* Name;
    std::int64_t FirstDeadlineMs;
    std::vector<TTimed> Line;
    TBlockReceiver::TOutcome Outcome;
    bool Good;
    std::string Text;
    int TimeoutResult;
    std::int64_t EndsAtMs; // when the outcome was reached
};

std::string Block(const std::string& data) {
    return BlockFrame(data, 0);
}

std::string BadBlock(const std::string& data) {
    std::string frame = Block(data);
    frame.back() = static_cast<char>(frame.back() ^ 1);
    return frame;
}

// Runs the receiver as a reader does: a check every 10 ms, bytes fed at
// their arrival time.
void RunCase(const TCase& c) {
    TBlockReceiver rx;
    rx.Start(0, c.FirstDeadlineMs);
    auto outcome = TBlockReceiver::TOutcome::Pending;
    std::int64_t now = 0;
    std::size_t next = 0;
    while (outcome == TBlockReceiver::TOutcome::Pending && now < 10000) {
        if (next < c.Line.size() && c.Line[next].AtMs <= now + 10) {
            now = std::max(now, c.Line[next].AtMs);
            for (char b : c.Line[next].Bytes) {
                outcome = rx.Feed(static_cast<std::uint8_t>(b), now);
                if (outcome != TBlockReceiver::TOutcome::Pending) break;
            }
            ++next;
            continue;
        }
        now += 10;
        outcome = rx.Check(now);
    }
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(outcome, c.Outcome);
    EXPECT_EQ(now, c.EndsAtMs);
    if (c.Outcome == TBlockReceiver::TOutcome::Block) {
        EXPECT_EQ(rx.CrcGood(), c.Good);
        EXPECT_EQ(rx.Text(), c.Text);
    } else {
        EXPECT_EQ(rx.TimeoutResult(), c.TimeoutResult);
    }
}

TEST(BlockReceiver, CasesOnAFakeClock) {
    using O = TBlockReceiver::TOutcome;
    const std::string data = "123456;";
    std::string half = Block(data).substr(0, 5);
    std::string rest = Block(data).substr(5);
    const std::string whole = "12\n3456;\r";
    const std::uint16_t crc = BlockCrc(whole);
    const std::string lfInside =
        "\n" + whole + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
    const TCase cases[] = {
        {"good block", 59, {{5, Block(data)}}, O::Block, true, data, 0, 5},
        {"bad CRC", 59, {{5, BadBlock(data)}}, O::Block, false, data, 0, 5},
        {"nothing comes: TimeOut after the first deadline",
         59,
         {},
         O::TimedOut,
         false,
         "",
         lrTimeOut,
         60},
        {"noise and preambles before the LF are skipped",
         59,
         {{1, "\xfe\xfe\xff\x06"}, {20, Block(data)}},
         O::Block,
         true,
         data,
         0,
         20},
        {"a byte that is not LF does not extend the wait",
         59,
         {{30, "\xfe"}, {55, "x"}},
         O::TimedOut,
         false,
         "",
         lrTimeOut,
         65},
        {"LF restarts: only the bytes after the last LF count",
         59,
         {{5, "\x0a"
              "garbage\x0a"
              "more"},
          {8, Block(data)}},
         O::Block,
         true,
         data,
         0,
         8},
        {"LF inside the data: the tail alone fails the CRC",
         59,
         {{5, lfInside}},
         O::Block,
         false,
         "3456;",
         0,
         5},
        {"a gap of 100 ms inside a block is still fine",
         59,
         {{5, half}, {105, rest}},
         O::Block,
         true,
         data,
         0,
         105},
        {"a gap of more than 100 ms is a Byte TimeOut",
         59,
         {{5, half}, {120, rest}},
         O::TimedOut,
         false,
         "",
         lrByteTimeOut,
         115},
        {"the gap after CR counts too",
         59,
         {{5, Block(data).substr(0, Block(data).size() - 2)}, {200, "\x01\x02"}},
         O::TimedOut,
         false,
         "",
         lrByteTimeOut,
         115},
        {"once begun, 100 ms per byte even past the first deadline",
         20,
         {{15, half}, {95, rest}},
         O::Block,
         true,
         data,
         0,
         95},
    };
    for (const auto& c : cases)
        RunCase(c);
}

TEST(BlockReceiver, RehuntKeepsTheByteDeadlineAfterABlockBegan) {
    TBlockReceiver rx;
    rx.Start(0, 59);
    std::string bad = BadBlock("abc");
    auto outcome = TBlockReceiver::TOutcome::Pending;
    for (char b : bad)
        outcome = rx.Feed(static_cast<std::uint8_t>(b), 5);
    ASSERT_EQ(outcome, TBlockReceiver::TOutcome::Block);
    EXPECT_FALSE(rx.CrcGood());
    rx.Rehunt(7); // after the NAK went out
    EXPECT_EQ(rx.Check(107), TBlockReceiver::TOutcome::Pending);
    EXPECT_EQ(rx.Check(108), TBlockReceiver::TOutcome::TimedOut);
    EXPECT_EQ(rx.TimeoutResult(), lrByteTimeOut);
    EXPECT_TRUE(rx.Text().empty());
}

TEST(BlockReceiver, ABlockPastTheCapEndsThereAsABadBlock) {
    // Up to the cap a block is whole; one byte more ends it, CR or not.
    struct {
        std::size_t Size;
        bool Good;
    } rows[] = {{TBlockReceiver::kMaxText, true}, {TBlockReceiver::kMaxText + 1, false}, {3000, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Size);
        TBlockReceiver rx;
        rx.Start(0, 59);
        std::string frame = BlockFrame(std::string(row.Size, 'A'), 0);
        auto outcome = TBlockReceiver::TOutcome::Pending;
        std::size_t fed = 0;
        while (fed < frame.size() && outcome == TBlockReceiver::TOutcome::Pending)
            outcome = rx.Feed(static_cast<std::uint8_t>(frame[fed++]), 1);
        ASSERT_EQ(outcome, TBlockReceiver::TOutcome::Block);
        EXPECT_EQ(rx.CrcGood(), row.Good);
        EXPECT_EQ(rx.Text().size(), TBlockReceiver::kMaxText);
        // The cut block ends at the cap, not at its CR.
        EXPECT_EQ(fed, row.Good ? frame.size() : 1 + TBlockReceiver::kMaxText + 1);
    }

    // LFs that restart the block count on: no text grows past a few bytes, yet it ends.
    {
        TBlockReceiver rx;
        rx.Start(0, 59);
        std::string restarts;
        for (int i = 0; i < 10; ++i) restarts += "\n" + std::string(200, 'y');
        auto outcome = TBlockReceiver::TOutcome::Pending;
        std::size_t fed = 0;
        while (fed < restarts.size() && outcome == TBlockReceiver::TOutcome::Pending)
            outcome = rx.Feed(static_cast<std::uint8_t>(restarts[fed++]), 1);
        EXPECT_EQ(outcome, TBlockReceiver::TOutcome::Block);
        EXPECT_FALSE(rx.CrcGood());
        EXPECT_EQ(fed, 1 + TBlockReceiver::kMaxText + 1);
    }

    // After the cut it hunts for the next LF, and a block after it is good again.
    TBlockReceiver rx;
    rx.Start(0, 59);
    std::string line = "\n" + std::string(TBlockReceiver::kMaxText + 500, 'x') + BlockFrame("OK;", 0);
    std::vector<bool> blocks;
    for (char b : line)
        if (rx.Feed(static_cast<std::uint8_t>(b), 1) == TBlockReceiver::TOutcome::Block)
            blocks.push_back(rx.CrcGood());
    EXPECT_EQ(blocks, (std::vector<bool>{false, true}));
    EXPECT_EQ(rx.Text(), "OK;");
}

} // namespace
