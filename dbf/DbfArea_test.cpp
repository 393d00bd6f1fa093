#include "dbf/DbfArea.h"

#include "dbf/DbfTestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using DbfArea = TDbfTest;

// A table of docid C(10), qty N(9,3) with the given records ("*" in front
// of a docid marks it deleted).
std::string MakeTable(const TTempDir& dir, const std::string& name, const std::vector<std::string>& docids) {
    std::string file = dir.File(name);
    std::string bytes = DBase3Header(0x03, static_cast<std::uint32_t>(docids.size()),
                                     {{"DOCID", 'C', 10, 0}, {"QTY", 'N', 9, 3}});
    for (std::size_t i = 0; i < docids.size(); ++i) {
        bool deleted = !docids[i].empty() && docids[i][0] == '*';
        std::string id = deleted ? docids[i].substr(1) : docids[i];
        id.resize(10, ' ');
        std::string qty = std::to_string(i + 1) + ".000";
        bytes += (deleted ? "*" : " ") + id + std::string(9 - qty.size(), ' ') + qty;
    }
    WriteFileBytes(file, bytes + "\x1A");
    return file;
}

std::string DocId() {
    const std::uint8_t* w = dbf::WorkRecord();
    return DbfTrimRight(std::string(reinterpret_cast<const char*>(w + 2), w[1]));
}

TEST_F(DbfArea, ThirtyThreeTablesAtMost) {
    std::string file = MakeTable(Dir, "t.dbf", {"A"});
    for (int i = 1; i <= dbf::kTableAreas; ++i) {
        ASSERT_TRUE(dbf::Select(0));
        ASSERT_TRUE(dbf::USE(file + " ALIAS T" + std::to_string(i)));
    }
    DbfExceptionsOff();
    EXPECT_FALSE(dbf::Select(0));
    EXPECT_EQ(DbfError(), 220);
    EXPECT_NE(DbfErrorText().find("No free workarea available [Select(0)]"), std::string::npos);
    for (int n : {-1, 34, 35, 36}) { // 34 and 35 are the engine's own
        EXPECT_FALSE(dbf::Select(n)) << n;
        EXPECT_EQ(DbfError(), 220) << n;
        EXPECT_NE(DbfErrorText().find("Invalid workarea selected = [Select(" + std::to_string(n) + ")]"),
                  std::string::npos)
            << n;
        EXPECT_EQ(dbf::CurrentArea(), dbf::kTableAreas) << n;
    }
    EXPECT_FALSE(dbf::USE(file + " ALIAS T1")); // area 33 is current: T1 is in area 1
    EXPECT_NE(DbfErrorText().find("Alias name \"T1\" already in use. [USE]"), std::string::npos);
}

TEST_F(DbfArea, SkippingAndGoing) {
    ASSERT_TRUE(dbf::USE(MakeTable(Dir, "t.dbf", {"A", "*B", "*C", "D"})));
    DbfExceptionsOff();
    EXPECT_EQ(dbf::RecNo(), 1u);
    EXPECT_TRUE(dbf::dBOF() == false && dbf::dEOF() == false);
    dbf::EngineSettings().HideDeleted = true;
    EXPECT_TRUE(dbf::SKIP(1));
    EXPECT_EQ(dbf::RecNo(), 4u);
    EXPECT_EQ(DocId(), "D");
    EXPECT_TRUE(dbf::SKIP(1));
    EXPECT_TRUE(dbf::dEOF());
    EXPECT_EQ(dbf::RecNo(), 5u);
    EXPECT_EQ(DocId(), "");
    EXPECT_FALSE(dbf::SKIP(1));
    EXPECT_EQ(DbfError(), 212);
    EXPECT_NE(DbfErrorText().find("Database \"T\" is past EOF. [SKIP]"), std::string::npos);
    EXPECT_TRUE(dbf::SKIP(-1));
    EXPECT_EQ(dbf::RecNo(), 4u);
    EXPECT_TRUE(dbf::SKIP(-1));
    EXPECT_EQ(dbf::RecNo(), 1u);
    EXPECT_TRUE(dbf::SKIP(-1));
    EXPECT_TRUE(dbf::dBOF());
    EXPECT_EQ(dbf::RecNo(), 1u);
    dbf::EngineSettings().HideDeleted = false;
    EXPECT_TRUE(dbf::SKIP(2));
    EXPECT_EQ(DocId(), "C");
    EXPECT_TRUE(dbf::Deleted());
    EXPECT_FALSE(dbf::GO(0));
    EXPECT_EQ(DbfError(), 212);
    EXPECT_TRUE(dbf::dEOF());
    EXPECT_TRUE(dbf::GO(2));
    EXPECT_EQ(DocId(), "B");
    EXPECT_TRUE(dbf::GoBottom());
    EXPECT_EQ(DocId(), "D");
    EXPECT_EQ(dbf::Peek(1, 3), "C         ");
    EXPECT_EQ(dbf::Peek(0, 3), "*");
    EXPECT_EQ(DocId(), "D");
}

TEST_F(DbfArea, FieldQueries) {
    ASSERT_TRUE(dbf::USE(MakeTable(Dir, "t.dbf", {"A"})));
    EXPECT_EQ(dbf::FieldNo("qty  "), 2);
    EXPECT_EQ(dbf::FieldNo(" qty"), 0);
    EXPECT_EQ(dbf::FieldType("QTY"), 'N');
    EXPECT_EQ(dbf::FieldAddress(1), 1);
    EXPECT_EQ(dbf::FieldAddress(2), 12);
    EXPECT_EQ(dbf::RecSize(), 20);
    DbfExceptionsOff();
    dbf::FieldLen(3);
    EXPECT_NE(DbfErrorText().find("Invalid field number. [FieldLen(3)]"), std::string::npos);
    dbf::USE("");
    dbf::RecCount();
    EXPECT_NE(DbfErrorText().find("No database in use [RecCount]  WorkArea = 1"), std::string::npos);
}

TEST_F(DbfArea, LocateAndContinue) {
    ASSERT_TRUE(dbf::USE(MakeTable(Dir, "t.dbf", {"apple", "Banana", "APPLE PIE", "cherry"})));
    EXPECT_TRUE(dbf::Locate("DOCID", std::string("apple")));
    EXPECT_EQ(dbf::RecNo(), 1u);
    EXPECT_FALSE(dbf::Continue());
    EXPECT_TRUE(dbf::dEOF());
    EXPECT_TRUE(dbf::Locate("docid NOCASE", std::string("apple")));
    EXPECT_TRUE(dbf::Continue());
    EXPECT_EQ(dbf::RecNo(), 3u);
    EXPECT_FALSE(dbf::Locate("DOCID EXACT", std::string("APPLE")));
    EXPECT_TRUE(dbf::Locate("DOCID CONTAINED", std::string("err")));
    EXPECT_EQ(dbf::RecNo(), 4u);
    EXPECT_TRUE(dbf::Locate("QTY", 2.0));
    EXPECT_EQ(dbf::RecNo(), 2u);
    DbfExceptionsOff();
    EXPECT_FALSE(dbf::Locate("NOPE", std::string("x")));
    EXPECT_NE(DbfErrorText().find("Unrecognized field name [Locate/Count/Sum(NOPE)]"), std::string::npos);
}

TEST_F(DbfArea, AppendOnASharedTableNeedsTheAppendLock) {
    std::string file = MakeTable(Dir, "t.dbf", {"A"});
    ASSERT_TRUE(dbf::USE(file));
    DbfExceptionsOff();
    dbf::ClearRecord();
    EXPECT_FALSE(dbf::Append());
    EXPECT_EQ(DbfError(), 5);
    EXPECT_NE(DbfErrorText().find("File must be locked to append: "), std::string::npos);
    ASSERT_TRUE(dbf::GO(1));
    EXPECT_FALSE(dbf::Replace());
    EXPECT_EQ(DbfError(), 1200);
    EXPECT_TRUE(dbf::ALock());
    EXPECT_EQ(dbf::LockState(), dbf::lsAppend);
    EXPECT_TRUE(dbf::Append());
    EXPECT_TRUE(dbf::Unlock());
    EXPECT_EQ(dbf::RecCount(), 2u);
    ASSERT_TRUE(dbf::USE(file + " EXCLUSIVE"));
    dbf::ClearRecord();
    EXPECT_TRUE(dbf::Append()); // no lock needed
}

// The lock of record 7 covers its bytes shifted by the lock base, and no more.
TEST_F(DbfArea, RecordLockRange) {
    std::vector<std::string> ids(8, "X");
    std::string file = MakeTable(Dir, "t.dbf", ids);
    ASSERT_TRUE(dbf::USE(file));
    ASSERT_TRUE(dbf::GO(7));
    ASSERT_TRUE(dbf::RLock());
    EXPECT_EQ(dbf::LockState(), dbf::lsRecords);
    EXPECT_TRUE(dbf::IsLocked(7));
    EXPECT_FALSE(dbf::IsLocked(6));
    int fd = open(file.c_str(), O_RDWR);
    auto held = [&](std::int64_t start, std::int64_t len) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = start;
        fl.l_len = len;
        fcntl(fd, F_OFD_GETLK, &fl);
        return fl.l_type != F_UNLCK;
    };
    EXPECT_TRUE(held(kDbfLockBase + 217, 20));
    EXPECT_TRUE(held(kDbfLockBase + 236, 1));
    EXPECT_FALSE(held(kDbfLockBase + 216, 1));
    EXPECT_FALSE(held(kDbfLockBase + 237, 1));
    EXPECT_FALSE(held(0, 1000)); // readers of the data are never in the way
    ASSERT_TRUE(dbf::UnlockRec(7));
    EXPECT_FALSE(held(kDbfLockBase + 217, 20));
    close(fd);
    DbfExceptionsOff();
    EXPECT_FALSE(dbf::UnlockRec(7));
    EXPECT_EQ(DbfError(), 220);
}

// Two processes on one table: locks exclude each other, and the sharing
// modes keep an exclusive user and everyone else apart. Another descriptor
// of the file being closed (which would drop a classic POSIX lock) changes
// nothing.
TEST_F(DbfArea, TwoProcessesLockTheSameTable) {
    std::string file = MakeTable(Dir, "t.dbf", {"A", "B"});
    ASSERT_TRUE(dbf::USE(file));
    ASSERT_TRUE(dbf::GO(1));
    ASSERT_TRUE(dbf::RLock());
    close(open(file.c_str(), O_RDONLY));

    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t child = fork();
    if (child == 0) {
        // Bit n of the answer is set when step n went as expected.
        int answer = 0;
        DbfExceptionsOff();
        dbf::Select(2);
        if (!dbf::USE(file + " EXCLUSIVE ALIAS OTHER") && DbfError() == 32) answer |= 1;
        if (dbf::USE(file + " ALIAS OTHER")) answer |= 2;
        dbf::GO(1);
        if (!dbf::RLock()) answer |= 4;
        dbf::GO(2);
        if (dbf::RLock()) answer |= 8;
        dbf::Unlock();
        if (dbf::ALock()) answer |= 16;
        dbf::ClearRecord();
        if (dbf::Append()) answer |= 32;
        dbf::Unlock();
        char c = static_cast<char>(answer);
        (void)!write(toParent[1], &c, 1);
        (void)!read(toChild[0], &c, 1); // the parent has let go of its lock
        dbf::GO(1);
        if (dbf::RLock()) answer |= 64;
        _exit(answer);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    EXPECT_EQ(c, 63);
    EXPECT_EQ(dbf::RecCount(), 3u); // the other process's record shows
    ASSERT_TRUE(dbf::Unlock());
    (void)!write(toChild[1], &c, 1);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 127);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

// Closing a shared table writes the header and end byte under the append
// lock with the count refreshed, so a record another user appended after
// our last write stays whole.
TEST_F(DbfArea, ClosingASharedTableKeepsTheOthersRecords) {
    std::string file = MakeTable(Dir, "t.dbf", {});
    ASSERT_TRUE(dbf::USE(file + " ALIAS FIRST"));
    ASSERT_TRUE(dbf::ALock());
    dbf::ClearRecord();
    ASSERT_TRUE(dbf::Append());
    ASSERT_TRUE(dbf::Unlock());
    ASSERT_TRUE(dbf::Select(2));
    ASSERT_TRUE(dbf::USE(file + " ALIAS SECOND"));
    ASSERT_TRUE(dbf::ALock());
    dbf::ClearRecord();
    dbf::WorkRecord()[1] = 1;
    dbf::WorkRecord()[2] = 'S';
    ASSERT_TRUE(dbf::Append());
    ASSERT_TRUE(dbf::Unlock());
    ASSERT_TRUE(dbf::Select(1));
    ASSERT_TRUE(dbf::USE(""));
    std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(bytes.substr(4, 4), Le32(2));
    EXPECT_EQ(bytes.substr(97 + 20, 2), " S");
    EXPECT_EQ(bytes.substr(97 + 40), "\x1A");
    ASSERT_TRUE(dbf::Select(2));
    ASSERT_TRUE(dbf::USE(""));
    EXPECT_EQ(ReadFileBytes(file).size(), 97u + 40 + 1);
}

// Another process may change a shared table's records at any time: they are
// read afresh unless a read-ahead size is configured. An exclusive table
// reads ahead 65520 bytes unless configured otherwise.
TEST_F(DbfArea, ReadAheadOnlyWhereNobodyElseWrites) {
    struct Case {
        const char* options;
        int cacheSize;
        const char* seen; // records 2 and 3 after the other process wrote them
    } cases[] = {
        {"", 0, "XY"},
        {"", 40, "BY"}, // records 1 and 2 were read ahead
        {" EXCLUSIVE", 0, "BC"},
        {" EXCLUSIVE", 20, "XY"}, // a block of one record is no read-ahead
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + std::to_string(c.cacheSize));
        std::string file = MakeTable(Dir, "t.dbf", {"A", "B", "C", "D"});
        dbf::EngineSettings().ReadCacheSize = c.cacheSize;
        ASSERT_TRUE(dbf::USE(file + c.options));
        ASSERT_EQ(DocId(), "A");
        int fd = open(file.c_str(), O_WRONLY);
        ASSERT_EQ(pwrite(fd, "X", 1, 97 + 20 + 1), 1);
        ASSERT_EQ(pwrite(fd, "Y", 1, 97 + 40 + 1), 1);
        close(fd);
        std::string seen;
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(dbf::SKIP(1));
            seen += DocId();
        }
        EXPECT_EQ(seen, c.seen);
        ASSERT_TRUE(dbf::USE(""));
    }
}

TEST_F(DbfArea, OemTablesConvertTheirRecords) {
    std::string file = MakeTable(Dir, "t.dbf", {});
    std::string name = Ansi("Иван");
    for (bool ansi : {false, true}) {
        dbf::EngineSettings().Ansi = ansi;
        ASSERT_TRUE(dbf::USE(file + " EXCLUSIVE"));
        dbf::ClearRecord();
        dbf::WorkRecord()[1] = 4;
        std::memcpy(dbf::WorkRecord() + 2, name.data(), 4);
        ASSERT_TRUE(dbf::Append());
        EXPECT_EQ(DocId(), name);
        ASSERT_TRUE(dbf::USE(""));
        std::string bytes = ReadFileBytes(file);
        EXPECT_EQ(bytes.substr(bytes.size() - 21, 5), " " + (ansi ? name : AnsiToOem(name))) << ansi;
    }
}

} // namespace
