#include "tillserver/SalesKeep.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sys/stat.h>

namespace {

TSalesKeep::TRecord Rec(int ecr, int docSrvID, int docLine, std::string msg = "m") {
    TSalesKeep::TRecord r;
    r.Ecr = ecr;
    r.DocSrvID = docSrvID;
    r.DocLine = docLine;
    r.Msg = std::move(msg);
    return r;
}

std::vector<int> Lines(const TSalesKeep& keep, int ecr) {
    std::vector<int> lines;
    for (const auto& r : keep.Kept(ecr))
        lines.push_back(r.DocLine);
    return lines;
}

// What a server killed at any moment finds again: the records not yet
// staged, in their order and byte for byte, which ECRs were posted, and the
// counters; a line cut short by the stop is ignored and cut off.
TEST(SalesKeep, AJournalReadAgainHoldsWhatWasKeptAndNotStagedInItsOrder) {
    TTempDir dir;
    const std::string path = dir.File("tillserver.jnl");
    {
        TSalesKeep keep;
        keep.Open(path);
        EXPECT_FALSE(keep.Posted(1));
        keep.Keep(Rec(1, 7, 1, std::string("\x01\x80;\n x", 6)), true);
        keep.Keep(Rec(2, 9, 1), false);
        keep.Keep(Rec(1, 7, 2), true);
        TSalesKeep::TRecord third = Rec(1, 7, 3);
        third.Request = "100001;2;0;7;2.50;1;";
        keep.Keep(third, true);
        EXPECT_TRUE(keep.Staged(1, 7, 2));
        EXPECT_FALSE(keep.Staged(1, 7, 2)) << "once";
        keep.NoteCounters(1, {7, 36}, 10, false);
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    WriteFileBytes(path, ReadFileBytes(path) + "K 1 7 4 6d"); // torn: no end of line

    TSalesKeep keep;
    keep.Open(path);
    EXPECT_EQ(Lines(keep, 1), (std::vector<int>{1, 3}));
    EXPECT_EQ(keep.Kept(1)[0].Msg, std::string("\x01\x80;\n x", 6));
    EXPECT_EQ(Lines(keep, 2), (std::vector<int>{1}));
    EXPECT_TRUE(keep.Posted(1));
    EXPECT_FALSE(keep.Posted(2));
    EXPECT_EQ(keep.LastRequest(1), "100001;2;0;7;2.50;1;");
    ASSERT_NE(keep.Counters(1), nullptr);
    EXPECT_EQ(keep.Counters(1)->LineBound, 36);
    EXPECT_EQ(keep.NextDocSrvID(), 10);
    keep.Keep(Rec(1, 7, 5), true);
    keep.Close();
    TSalesKeep again;
    again.Open(path);
    EXPECT_EQ(Lines(again, 1), (std::vector<int>{1, 3, 5})) << "the torn line is gone, the next one whole";
}

// Past its bound the keep drops its oldest record, whatever ECR it belongs
// to; a journal that keeps being spent is rewritten with only what counts.
TEST(SalesKeep, TheBoundDropsTheOldestAndASpentJournalIsRewrittenWhole) {
    TTempDir dir;
    const std::string path = dir.File("tillserver.jnl");
    TSalesKeep keep;
    keep.Open(path, 3);
    EXPECT_TRUE(keep.Keep(Rec(2, 1, 1), true));
    EXPECT_TRUE(keep.Keep(Rec(1, 1, 1), true));
    EXPECT_TRUE(keep.Keep(Rec(1, 1, 2), true));
    EXPECT_FALSE(keep.Keep(Rec(1, 1, 3), true));
    EXPECT_TRUE(keep.Kept(2).empty());
    EXPECT_EQ(Lines(keep, 1), (std::vector<int>{1, 2, 3}));

    keep.Staged(1, 1, 3); // room for one more
    for (int line = 4; line < 2100; ++line) {
        keep.Keep(Rec(1, 2, line, std::string(100, 'x')), true);
        keep.Staged(1, 2, line);
    }
    keep.Close();
    const std::string text = ReadFileBytes(path);
    EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 500) << "rewritten: 4,000 lines were spent";
    TSalesKeep again;
    again.Open(path, 3);
    EXPECT_EQ(Lines(again, 1), (std::vector<int>{1, 2}));
    EXPECT_TRUE(again.Posted(2));
    EXPECT_EQ(again.LastRequest(1), "") << "kept through the rewrite";
}

// A take of set 1 marks the ECR posted, the keep knows since when it keeps
// an ECR's records, and the operator's letting go drops them and ends the
// posting: each as the journal has it after a restart.
TEST(SalesKeep, TakesTheTimeKeptAndALetGoOutliveARestart) {
    TTempDir dir;
    const std::string path = dir.File("tillserver.jnl");
    const std::int64_t before = std::time(nullptr);
    {
        TSalesKeep keep;
        keep.Open(path);
        keep.MarkPosted(4);
        keep.Keep(Rec(5, 1, 1), true);
        keep.Keep(Rec(5, 1, 2), true);
        keep.Keep(Rec(6, 1, 1), true);
    }
    TSalesKeep keep;
    keep.Open(path);
    EXPECT_TRUE(keep.Posted(4)) << "taken, nothing sold yet";
    EXPECT_EQ(keep.Count(5), 2u);
    EXPECT_GE(keep.KeptSince(5), before);
    EXPECT_LE(keep.KeptSince(5), std::time(nullptr));
    EXPECT_EQ(keep.LetGo(5), 2u);
    EXPECT_EQ(keep.Count(5), 0u);
    EXPECT_EQ(keep.KeptSince(5), 0);
    keep.Close();
    keep.Open(path);
    EXPECT_FALSE(keep.Posted(5));
    EXPECT_TRUE(keep.Kept(5).empty());
    EXPECT_EQ(Lines(keep, 6), (std::vector<int>{1})) << "another ECR's stay";
    EXPECT_TRUE(keep.Posted(6));
}

// The rewrite of a spent journal runs beside the appends: what is kept and
// staged while it runs is in the new file as in the old.
TEST(SalesKeep, WhatChangesWhileTheJournalRewritesIsInTheRewrittenFile) {
    TTempDir dir(TTempDir::TWhere::InMemory);
    const std::string path = dir.File("tillserver.jnl");
    {
        TSalesKeep keep;
        keep.Open(path);
        for (int line = 1; line <= 20000; ++line)
            keep.Keep(Rec(1, 1, line, std::string(60, 'x')), true);
    }
    // The same records kept again and again: most lines are spent.
    const std::string once = ReadFileBytes(path);
    WriteFileBytes(path, once + once + once + once + once);
    const std::size_t spent = ReadFileBytes(path).size();
    TSalesKeep keep;
    keep.Open(path);
    keep.Keep(Rec(2, 1, 1), true);
    EXPECT_TRUE(keep.Rewriting());
    for (int line = 2; line <= 50; ++line)
        keep.Keep(Rec(2, 1, line), true);
    keep.Staged(1, 1, 1);
    keep.Staged(2, 1, 2);
    keep.Close();
    EXPECT_LT(ReadFileBytes(path).size(), spent / 2) << "rewritten";
    TSalesKeep again;
    again.Open(path);
    EXPECT_EQ(again.Count(1), 19999u);
    EXPECT_EQ(again.Kept(1).front().DocLine, 2);
    std::vector<int> two;
    for (int line = 1; line <= 50; ++line)
        if (line != 2) two.push_back(line);
    EXPECT_EQ(Lines(again, 2), two);
}

} // namespace
