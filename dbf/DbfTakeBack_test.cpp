#include "dbf/DbfTakeBack.h"

#include "dbf/DbfTestSupport.h"
#include "dbf/TzDbf.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using DbfTakeBackTest = TDbfTest;

// Field DOCID C 4: records of 5 bytes behind a header of 65.
constexpr int kHeader = 65, kRecord = 5;

void OpenNumbers(TTzDbf& dbf, const std::string& file, int records) {
    dbf.SetExclusive(true);
    dbf.SetDbfFileName(file);
    dbf.DbfFields() = {"docid,C,4,0"};
    dbf.Open();
    for (int i = 1; i <= records; ++i) {
        dbf.Append();
        dbf.FieldByName("DOCID").SetAsString("R" + std::to_string(i));
        ASSERT_TRUE(dbf.Post());
    }
}

TEST_F(DbfTakeBackTest, KeepsTheFirstRecordsAndAppendsGoOnBehindThem) {
    TTzDbf dbf;
    OpenNumbers(dbf, Dir.File("t.dbf"), 5);
    // Bytes of a record that was being written when the writer failed.
    int fd = open(Dir.File("t.dbf").c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(write(fd, " R6", 3), 3);
    close(fd);

    ASSERT_TRUE(DbfTakeBack(dbf, 3));
    EXPECT_EQ(dbf.RecordCount(), 3);
    EXPECT_TRUE(dbf.Eof());
    std::string bytes = ReadFileBytes(Dir.File("t.dbf"));
    ASSERT_EQ(bytes.size(), std::size_t(kHeader + 3 * kRecord + 1));
    EXPECT_EQ(bytes.substr(4, 4), Le32(3)) << "the header counts what is kept";
    EXPECT_EQ(bytes.substr(kHeader + 2 * kRecord), " R3  \x1A");

    dbf.Append();
    dbf.FieldByName("DOCID").SetAsString("N4");
    ASSERT_TRUE(dbf.Post());
    dbf.Close();
    bytes = ReadFileBytes(Dir.File("t.dbf"));
    EXPECT_EQ(bytes.substr(4, 4), Le32(4));
    EXPECT_EQ(bytes.substr(kHeader), " R1   R2   R3   N4  \x1A");
}

TEST_F(DbfTakeBackTest, APendingAppendIsCancelledAndNothingKeptLeavesAnEmptyTable) {
    TTzDbf dbf;
    OpenNumbers(dbf, Dir.File("t.dbf"), 2);
    dbf.Append();
    dbf.FieldByName("DOCID").SetAsString("X");
    ASSERT_TRUE(DbfTakeBack(dbf, 0));
    EXPECT_EQ(dbf.State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(dbf.IsEmpty());
    dbf.Close();
    std::string bytes = ReadFileBytes(Dir.File("t.dbf"));
    EXPECT_EQ(bytes.size(), std::size_t(kHeader + 1));
    EXPECT_EQ(bytes.substr(4, 4), Le32(0));
}

TEST_F(DbfTakeBackTest, RefusesMoreThanTheTableHoldsAndASharedTable) {
    struct Case {
        const char* what;
        bool exclusive;
        std::int64_t keep;
        std::uint16_t code;
    } cases[] = {
        {"beyond the count", true, 3, 212},
        {"negative", true, -1, 212},
        {"shared table", false, 1, 225},
    };
    for (const Case& c : cases) {
        TTzDbf dbf;
        OpenNumbers(dbf, Dir.File("t.dbf"), 2);
        dbf.SetExclusive(c.exclusive);
        DbfExceptionsOff();
        EXPECT_FALSE(DbfTakeBack(dbf, c.keep)) << c.what;
        EXPECT_EQ(DbfError(), c.code) << c.what;
        DbfExceptionsOn();
        EXPECT_THROW(DbfTakeBack(dbf, c.keep), EVazidError) << c.what;
        EXPECT_EQ(dbf.RecordCount(), 2) << c.what;
        dbf.Close();
        std::remove(Dir.File("t.dbf").c_str());
    }
}

} // namespace
