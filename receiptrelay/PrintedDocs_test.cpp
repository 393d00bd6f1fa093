// The relay's memory of the documents it printed as a file: what a later
// start knows of it, what it lets go of (lines past the keeping time, a torn
// last line, lines that are none of its own), and a file that cannot be
// written.
#include "receiptrelay/PrintedDocs.h"

#include "common/LogFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace {

std::time_t g_now = 1800000000;
std::time_t FakeNow() {
    return g_now;
}

class PrintedDocuments : public ::testing::Test {
protected:
    PrintedDocuments() {
        ProgramLog().SetModulePath(dir.File("receiptrelay"));
        OpenLog();
        g_now = 1800000000;
    }
    ~PrintedDocuments() override { CloseLog(); }

    static TPrintedIdentity Doc(int number, const char* total = "12.40") {
        return {number, 3, 700 + number, 40 + number, *Currency::Parse(total)};
    }
    std::string Log() const { return ReadFileBytes(dir.File("receiptrelay.log")); }

    TTempDir dir;
    std::string path = dir.File("receiptrelay.prn");
};

TEST_F(PrintedDocuments, AStartKnowsEveryDocumentByAllThatIdentifiesIt) {
    {
        TPrintedDocs printed(path, FakeNow);
        printed.Printed(Doc(12));
        printed.Printed(Doc(15));
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const TPrintedDocs again(path, FakeNow);
    EXPECT_TRUE(again.WasPrinted(Doc(12)));
    EXPECT_TRUE(again.WasPrinted(Doc(15)));
    EXPECT_EQ(again.HighestNumber(), 15);
    // A row that differs in anything is another document: a new one that got
    // a number given out before, or the same receipt number after a zeroing.
    const TPrintedIdentity others[] = {
        {12, 4, 712, 52, *Currency::Parse("12.40")}, // another ECR
        {12, 3, 999, 52, *Currency::Parse("12.40")}, // another server document
        {12, 3, 712, 53, *Currency::Parse("12.40")}, // another receipt
        Doc(12, "12.41"),                            // another total
        Doc(13),                                     // another number
    };
    for (const TPrintedIdentity& other : others)
        EXPECT_FALSE(again.WasPrinted(other)) << other.DocSrvID;
}

TEST_F(PrintedDocuments, AStartLetsGoOfWhatIsOlderThanItKeepsAndOfWhatIsNoneOfItsLines) {
    {
        TPrintedDocs printed(path, FakeNow);
        printed.Printed(Doc(1));
        g_now += 10 * 24 * 3600;
        printed.Printed(Doc(2));
    }
    // A line of no use, then one cut short by a stop.
    WriteFileBytes(path, ReadFileBytes(path) + "P\tnot a number\t1\t2\t3\t4\t5\nP\t1800\t3");
    g_now += (TPrintedDocs::kKeepDays - 5) * 24 * 3600; // document 1 is past the keeping time
    {
        const TPrintedDocs printed(path, FakeNow);
        EXPECT_FALSE(printed.WasPrinted(Doc(1)));
        EXPECT_TRUE(printed.WasPrinted(Doc(2)));
        EXPECT_EQ(printed.Count(), 1u);
    }
    EXPECT_NE(Log().find("1 unreadable lines passed over"), std::string::npos) << Log();
    // The file was written anew with what is kept, and takes new lines.
    const std::string rewritten = ReadFileBytes(path);
    EXPECT_EQ(std::count(rewritten.begin(), rewritten.end(), '\n'), 1) << rewritten;
    {
        TPrintedDocs printed(path, FakeNow);
        printed.Printed(Doc(4));
    }
    const TPrintedDocs last(path, FakeNow);
    EXPECT_TRUE(last.WasPrinted(Doc(2)));
    EXPECT_TRUE(last.WasPrinted(Doc(4)));
    EXPECT_EQ(last.HighestNumber(), 4);
}

TEST_F(PrintedDocuments, AFileThatCannotBeWrittenKeepsTheDocumentsOfTheRunAndSaysSoOnce) {
    TPrintedDocs printed(dir.File("no such folder/receiptrelay.prn"), FakeNow);
    printed.Printed(Doc(7));
    printed.Printed(Doc(8));
    EXPECT_TRUE(printed.WasPrinted(Doc(7)));
    const std::string log = Log();
    const std::string said = "a restore of the database would have this document printed again";
    ASSERT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find(said, log.find(said) + 1), std::string::npos) << log;
}

} // namespace
