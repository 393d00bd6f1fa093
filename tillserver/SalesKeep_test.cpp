#include "tillserver/SalesKeep.h"

#include "common/LogFile.h"
#include "tests/support/FullDisk.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

// A rewrite keeps each ECR's last request though its record was staged and
// an older one of the ECR is still kept: a register that missed that ACK
// sends the block again after a restart, and it must count as a repeat.
TEST(SalesKeep, ARewriteKeepsTheLastRequestOfAnEcrWithOlderRecordsKept) {
    TTempDir dir;
    const std::string path = dir.File("tillserver.jnl");
    TSalesKeep keep;
    keep.Open(path);
    TSalesKeep::TRecord older = Rec(1, 1, 1), last = Rec(1, 1, 2);
    older.Request = "100001;1;0;1;";
    last.Request = "100001;2;0;1;";
    keep.Keep(older, true);
    keep.Keep(last, true);
    keep.Staged(1, 1, 2);
    for (int line = 1; line < 2100; ++line) {
        keep.Keep(Rec(2, 5, line), true);
        keep.Staged(2, 5, line);
    }
    keep.Close();
    const std::string text = ReadFileBytes(path);
    // Over 6,000 lines written, most of them spent.
    ASSERT_LT(std::count(text.begin(), text.end(), '\n'), 4000) << "rewritten";
    TSalesKeep again;
    again.Open(path);
    EXPECT_EQ(Lines(again, 1), (std::vector<int>{1}));
    EXPECT_EQ(again.LastRequest(1), last.Request);
}

// A journal the server wrote before its lines were framed is read as it
// stands and goes on, also after the release before went on with it (back
// to it and forward again): its unframed lines are read where they stand,
// in order with the framed ones. The piece a failed write left before a
// line is logged and passed over.
TEST(SalesKeep, AnEarlierJournalIsReadAndGoesOnWhereverItsLinesStand) {
    TTempDir dir;
    ProgramLog().SetModulePath(dir.File("tillserver"));
    OpenLog();
    const std::string path = dir.File("tillserver.jnl");
    WriteFileBytes(path, "P 1\nN 1 7 33 8\nK 1 7 1 6d -\nK 1 7 3 6d -\nS 1 7 3\nR 1 7a\n");
    {
        TSalesKeep keep;
        keep.Open(path);
        EXPECT_EQ(Lines(keep, 1), (std::vector<int>{1}));
        EXPECT_EQ(keep.LastRequest(1), "z");
        EXPECT_TRUE(keep.Posted(1));
        EXPECT_EQ(keep.NextDocSrvID(), 8);
        keep.Keep(Rec(1, 7, 4), true);
        keep.NoteCounters(1, {7, 36}, 8, true);
    }
    // The release before: its lines after the framed ones.
    WriteFileBytes(path, ReadFileBytes(path) + "K 1 7 5 6d -\nN 1 8 40 9\nS 1 7 1\nK 1 8 1 6d -\nP 2\n");
    {
        TSalesKeep keep;
        keep.Open(path);
        EXPECT_EQ(Lines(keep, 1), (std::vector<int>{4, 5, 1}));
        ASSERT_NE(keep.Counters(1), nullptr);
        EXPECT_EQ(keep.Counters(1)->DocSrvID, 8);
        EXPECT_EQ(keep.Counters(1)->LineBound, 40);
        EXPECT_EQ(keep.NextDocSrvID(), 9) << "no number handed out twice";
        EXPECT_TRUE(keep.Posted(2));
        keep.Keep(Rec(1, 8, 2), true);
    }
    // A torn line with the next one glued to it.
    std::string text = ReadFileBytes(path);
    text.insert(text.rfind('\n', text.size() - 2) + 1, "K 1 7 6 6d -");
    WriteFileBytes(path, text);
    TSalesKeep keep;
    keep.Open(path);
    EXPECT_EQ(Lines(keep, 1), (std::vector<int>{4, 5, 1, 2}));
    CloseLog();
    const std::string log = ReadFileBytes(dir.File("tillserver.log"));
    EXPECT_NE(log.find("1 damaged lines passed over"), std::string::npos) << log;
}

// A line it cannot read, wherever it stands, keeps the journal from being
// opened, and leaves it as it was: passed over, it could be a record a
// register was told is kept, or the counters that keep a number from
// being handed out twice.
TEST(SalesKeep, AJournalWithALineItCannotReadIsNotOpened) {
    const struct {
        const char* name;
        std::string line;
    } rows[] = {
        {"an unframed line that goes on past its fields", "K 1 7 2 6d - 99\n"},
        {"an unframed line of a kind it does not know", "Z 1 7 2\n"},
        {"a framed line of a kind it does not know", JournalLine("Z 1 7 2")},
        {"a framed line damaged on the disk", JournalLine("K 1 7 2 6d -").replace(3, 1, "8")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TTempDir dir;
        const std::string path = dir.File("tillserver.jnl");
        const std::string journal = JournalLine("K 1 7 1 6d -") + row.line + JournalLine("K 1 7 3 6d -");
        WriteFileBytes(path, journal);
        TSalesKeep keep;
        try {
            keep.Open(path);
            ADD_FAILURE() << "opened";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(": 1 lines cannot be read"), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadFileBytes(path), journal);
    }
}

// On a real file system that fills up: a record whose write the full disk
// cut short is not kept, and neither a restart while the disk is full nor
// the next records once space is back lose or double what was kept.
TEST(SalesKeep, AFullDiskKeepsEveryRecordWrittenBeforeAndAfterIt) {
    for (const bool restartWhileFull : {false, true}) {
        SCOPED_TRACE(restartWhileFull ? "restarted while the disk is full" : "space back before a restart");
        TSmallFileSystem fs(64 * 1024);
        if (!fs.Mounted()) GTEST_SKIP() << "no tmpfs: " << fs.Why();
        const std::string path = fs.File("tillserver.jnl");
        fs.Fill();
        fs.Free();
        WriteFileBytes(fs.File("ballast"), std::string(8192, 'b'));
        std::vector<int> kept;
        auto keep = std::make_unique<TSalesKeep>();
        keep->Open(path);
        int line = 1;
        for (;; ++line) {
            ASSERT_LT(line, 1000) << "the disk never filled";
            try {
                keep->Keep(Rec(1, 7, line, std::string(150, 'm')), true);
            } catch (const std::runtime_error&) {
                break;
            }
            kept.push_back(line);
        }
        EXPECT_THROW(keep->Keep(Rec(1, 7, line, std::string(150, 'm')), true), std::runtime_error);
        if (restartWhileFull) {
            keep = std::make_unique<TSalesKeep>();
            keep->Open(path);
            EXPECT_EQ(Lines(*keep, 1), kept);
        }
        ::unlink(fs.File("ballast").c_str());
        // The register sends the record again, and then its next one.
        keep->Keep(Rec(1, 7, line, std::string(150, 'm')), true);
        keep->Keep(Rec(1, 7, line + 1), true);
        kept.push_back(line);
        kept.push_back(line + 1);
        keep.reset();
        TSalesKeep again;
        again.Open(path);
        EXPECT_EQ(Lines(again, 1), kept);
    }
}

// A journal that cannot be opened again after its rewrite (the process out
// of file handles) takes nothing: every record then is refused, so that the
// register keeps it and sends it again, the failure is there to be shown,
// and the journal is opened again, at a steady pace, once it can be.
TEST(SalesKeep, AJournalThatCannotBeOpenedAfterItsRewriteAcknowledgesNothing) {
    TTempDir dir;
    ProgramLog().SetModulePath(dir.File("tillserver"));
    OpenLog();
    const std::string path = dir.File("tillserver.jnl");
    TFailingJournalOpens opens;
    TSalesKeep keep;
    keep.Open(path);
    std::vector<int> kept;
    opens.Fail(EMFILE);
    for (int line = 1; !keep.Rewriting(); ++line) {
        ASSERT_LT(line, 5000) << "no rewrite began";
        keep.Keep(Rec(1, 2, line), true);
        keep.Staged(1, 2, line);
    }
    keep.Keep(Rec(1, 3, 1), true);
    kept.push_back(1);
    ASSERT_TRUE(WaitFor([&] { return !keep.Rewriting(); }));
    ASSERT_GE(opens.Refused(), 1) << "the rewritten journal was not opened";

    for (int line = 2; line <= 11; ++line)
        EXPECT_THROW(keep.Keep(Rec(1, 3, line), true), std::runtime_error) << line;
    EXPECT_THROW(keep.MarkPosted(2), std::runtime_error);
    EXPECT_THROW(keep.NoteCounters(1, {3, 40}, 4, true), std::runtime_error);
    EXPECT_EQ(Lines(keep, 1), kept) << "nothing unwritten is kept";
    EXPECT_EQ(keep.Fault(), std::strerror(EMFILE));
    EXPECT_LT(opens.Refused(), 10) << "tried again at a pace, not at every record";

    opens.Heal();
    ASSERT_TRUE(WaitFor([&] {
        try {
            keep.Keep(Rec(1, 3, 2), true);
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    })) << "opened again once it can be";
    kept.push_back(2);
    EXPECT_EQ(keep.Fault(), "");
    keep.Close();
    CloseLog();
    TSalesKeep again;
    again.Open(path);
    EXPECT_EQ(Lines(again, 1), kept);
    EXPECT_FALSE(again.Posted(2));
    const std::string log = ReadFileBytes(dir.File("tillserver.log"));
    EXPECT_NE(log.find("cannot be opened after its rewrite: Too many open files"), std::string::npos) << log;
    EXPECT_NE(log.find("is written again"), std::string::npos) << log;
}

// A block's lines taken back while the journal rewrites: whether the
// rewrite's thread took them into its file already or not, the file holds
// whole lines only.
TEST(SalesKeep, LinesTakenBackDuringARewriteLeaveOnlyWholeLines) {
    TTempDir dir; // on a disk: the rewrite's last sync takes its time
    ProgramLog().SetModulePath(dir.File("tillserver"));
    OpenLog();
    const std::string path = dir.File("tillserver.jnl");
    // The same records kept again and again: most lines are spent.
    std::string once;
    for (int line = 1; line <= 20000; ++line)
        once += JournalLine("K 1 1 " + std::to_string(line) + " " + JournalHex(std::string(60, 'x')) + " -");
    WriteFileBytes(path, once + once + once + once + once);
    TSalesKeep keep;
    keep.Open(path);
    keep.Keep(Rec(2, 1, 1), true);
    int blocks = 0;
    for (; keep.Rewriting(); ++blocks) {
        for (int line = 0; line < 100; ++line) // a tail that stays
            keep.NoteCounters(3, {1, line}, 5, false);
        const TSalesKeep::TMark mark = keep.Mark(2);
        // Far more than the rewrite takes at a time, and a pause near the
        // end in which the rewrite goes on (the appends would starve it) and
        // takes the tail, the block's lines and what stood before its mark.
        for (int line = 0; line < 3000; ++line) {
            keep.NoteCounters(2, {1, line}, 5, false);
            if (line == 2990) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        keep.RollBack(mark);
    }
    keep.Keep(Rec(2, 1, 2), true);
    keep.Close();
    CloseLog();
    EXPECT_GT(blocks, 0);
    EXPECT_EQ(ReadFileBytes(path).find('\0'), std::string::npos);
    TSalesKeep again;
    again.Open(path);
    EXPECT_EQ(Lines(again, 2), (std::vector<int>{1, 2}));
    EXPECT_EQ(again.Count(1), 20000u);
    const std::string log = ReadFileBytes(dir.File("tillserver.log"));
    EXPECT_EQ(log.find("damaged"), std::string::npos) << log;
}

} // namespace
