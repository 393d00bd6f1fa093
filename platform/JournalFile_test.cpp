// The journal file under the faults a shop's disk has: an append that fails
// part-way, a stop that tears the last line, a line damaged or glued onto a
// torn one, and a journal written before its lines were framed.
#include "platform/JournalFile.h"

#include "tests/support/FullDisk.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using TLines = std::vector<std::string>;

TEST(JournalFile, AnAppendThatFailsPartWayLeavesNothingAndTheNextLineStandsWhole) {
    const std::string kept = "K 1 7 2 6d 6d\nS 1 7 1\n";
    const struct {
        const char* name;
        std::size_t budget; // bytes that reach the file before the writes fail
        bool sync;
    } rows[] = {
        {"nothing written", 0, true},
        {"cut in its first line", 5, true},
        {"cut after its first line", 26, true},
        {"cut one byte short", 44, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TTempDir dir;
        const std::string path = dir.File("tillserver.jnl");
        TFailingJournalWrites writes;
        {
            TJournalFile file;
            ASSERT_TRUE(file.Open(path));
            ASSERT_TRUE(file.Append("P 1\n", true));
            const off_t before = file.Size();
            ASSERT_LT(row.budget, JournalLine("K 1 7 2 6d 6d").size() + JournalLine("S 1 7 1").size());
            writes.FailAfter(row.budget);
            errno = 0;
            EXPECT_FALSE(file.Append(kept, row.sync));
            EXPECT_EQ(errno, ENOSPC);
            EXPECT_EQ(file.Size(), before);
            EXPECT_FALSE(file.Append("K 1 7 3 6d 6d\n", true)) << "the disk is still full";
            writes.Heal();
            EXPECT_TRUE(file.Append("K 1 7 3 6d 6d\n", true));
        }
        TJournalText text;
        ASSERT_TRUE(ReadJournal(path, text));
        EXPECT_EQ(text.Lines, (TLines{"P 1", "K 1 7 3 6d 6d"}));
        EXPECT_EQ(text.Damaged, 0u);
        EXPECT_FALSE(text.Torn);
        // Restarted: the journal goes on after its last whole line.
        TJournalFile again;
        ASSERT_TRUE(again.Open(path));
        EXPECT_TRUE(again.Append("S 1 7 3", true)) << "a last line without its end is ended";
        ASSERT_TRUE(ReadJournal(path, text));
        EXPECT_EQ(text.Lines, (TLines{"P 1", "K 1 7 3 6d 6d", "S 1 7 3"}));
    }
}

// What is on the disk decides what is read; a glued or damaged line is
// counted, never read as another entry.
TEST(JournalFile, ReadingChecksEachLinesFrame) {
    const std::string k3 = JournalLine("K 1 7 3 6d 6d");
    std::string flipped = k3;
    flipped[4] = '8';
    const struct {
        const char* name;
        std::string bytes;
        TLines lines;
        std::size_t damaged;
        std::size_t unreadable;
        bool torn;
    } rows[] = {
        {"written before lines were framed", "P 1\nK 1 7 2 6d 6d\n", {"P 1", "K 1 7 2 6d 6d"}, 0, 0, false},
        {"framed lines after the old ones", "P 1\n" + k3, {"P 1", "K 1 7 3 6d 6d"}, 0, 0, false},
        {"unframed lines after framed ones, and framed again", k3 + "S 1 7 3\nP 2\n" + JournalLine("P 3"),
         {"K 1 7 3 6d 6d", "S 1 7 3", "P 2", "P 3"}, 0, 0, false},
        {"a whole line glued onto a torn one", JournalLine("P 1") + "K 1 7 2 6d" + k3, {"P 1", "K 1 7 3 6d 6d"}, 1,
         0, false},
        {"a byte changed", flipped + JournalLine("P 1"), {"P 1"}, 0, 1, false},
        {"a length past the line", "x#40:" + k3.substr(k3.size() - 9), {}, 0, 1, false},
        {"a torn tail", k3 + "S 1 7", {"K 1 7 3 6d 6d"}, 0, 0, true},
        {"frame characters in the text", JournalLine("x#3:0000000a") + JournalLine(""), {"x#3:0000000a", ""}, 0, 0,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TTempDir dir;
        WriteFileBytes(dir.File("j"), row.bytes);
        TJournalText text;
        ASSERT_TRUE(ReadJournal(dir.File("j"), text));
        EXPECT_EQ(text.Lines, row.lines);
        EXPECT_EQ(text.Damaged, row.damaged);
        EXPECT_EQ(text.Unreadable, row.unreadable);
        EXPECT_EQ(text.Torn, row.torn);
    }
}

TEST(JournalFile, OpeningMakesAPrivateFileOrCutsATornTail) {
    TTempDir dir;
    const std::string path = dir.File("j");
    {
        TJournalFile file;
        ASSERT_TRUE(file.Open(path));
        ASSERT_TRUE(file.Append("P 1\n", true));
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A tail longer than the piece read back at a time.
    const std::string whole = ReadFileBytes(path);
    WriteFileBytes(path, whole + std::string(10000, 'x'));
    TJournalFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(ReadFileBytes(path), whole);
    WriteFileBytes(path, "no line end at all");
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(ReadFileBytes(path), "");
    EXPECT_FALSE(file.Open(dir.File("no folder/j")));
}

// An unreadable journal is answered as such, not as an empty one.
TEST(JournalFile, AJournalThatCannotBeReadIsNoEmptyOne) {
    TTempDir dir;
    TJournalText text;
    EXPECT_TRUE(ReadJournal(dir.File("missing"), text));
    EXPECT_TRUE(text.Lines.empty());
    EXPECT_FALSE(ReadJournal(dir.Path(), text)) << "a folder";
    EXPECT_EQ(errno, EISDIR);
}

} // namespace
