// The program itself in its one-shot mode (DOANDCLOSE), as a scheduler runs
// it: headless, never waiting for anyone, every failure in its log, and an
// exit status of 0 only when the export succeeded.
#include "accountingfeed/FeedSettings.h"
#include "accountingfeed/testing/SalesFixture.h"
#include "common/DbGeneration.h"
#include "dbf/TzDbf.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/DbfRead.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

namespace {

class OneShot : public ::testing::Test {
protected:
    void SetUp() override {
        database.Connect(db);
        PostSampleSales(db);
    }
    void Configure(const std::string& databaseLines, const std::string& feedLines) {
        WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\n" + databaseLines);
        WriteFileBytes(dir.File("accountingfeed.INI"), "[AccountingFeed]\n" + feedLines);
    }
    std::string LocalDatabase(const std::string& password,
                              const TTestDatabase* other = nullptr) const {
        return "ServerName=LOCALHOST\nProtocol=Local\nDatabaseName=" +
               (other ? other : &database)->Path() +
               "\nDefaultUser=SYSDBA\nDefaultPassword=" + password + "\n";
    }
    int RunOnce() {
        TChildProgram program(ACCOUNTINGFEED_PROGRAM, dir.Path(), {"-DOANDCLOSE"});
        return program.Wait(60000);
    }
    std::string Log() const {
        return FileExists(dir.File("accountingfeed.LOG"))
                   ? ReadFileBytes(dir.File("accountingfeed.LOG"))
                   : "";
    }

    TTempDir dir;
    TTestDatabase database;
    TIBDatabase db;
};

TEST_F(OneShot, AnExportThatRanOrWasHeldBackEndsWithZero) {
    Configure(LocalDatabase(TestServer().Password),
              "FileName=" + dir.File("SALES.TXT") + "\nECRs=3\n");
    EXPECT_EQ(RunOnce(), 0) << Log();
    const std::string golden = ReadFileBytes(TestDataDir() + "/accountingfeed/FmtFullTXT.TXT");
    EXPECT_EQ(ReadFileBytes(dir.File("SALES.TXT")), golden);
    EXPECT_EQ(Log().find("EXCEPTION"), std::string::npos) << Log();
    EXPECT_FALSE(FileExists(dir.File("accountingfeed.JRN")));

    // A second run has nothing to add; one that FORBID holds back is a success too.
    EXPECT_EQ(RunOnce(), 0) << Log();
    WriteFileBytes(dir.File("FORBID"), "");
    PostDocument(db, 8, 1, 5, "2026-03-16 08:00:00", {{100, "1.00", "1"}});
    EXPECT_EQ(RunOnce(), 0) << Log();
    EXPECT_EQ(ReadFileBytes(dir.File("SALES.TXT")), golden);
}

TEST_F(OneShot, EveryFailureIsLoggedAndEndsWithOne) {
    const std::string pw = TestServer().Password;
    // A database that knows the program but has no sales tables.
    TTestDatabase bare(false);
    {
        TIBDatabase b;
        bare.Connect(b);
        TIBTransaction tr(b);
        tr.StartTransaction();
        b.ExecuteImmediate(tr, "CREATE TABLE Config (DB_Options VARCHAR(31) NOT NULL PRIMARY KEY, "
                               "DB_Version INTEGER)");
        tr.Commit();
        tr.StartTransaction();
        b.ExecuteImmediate(tr, "INSERT INTO Config VALUES ('ACC_FEED', " +
                                   std::to_string(kAccFeedDbVersion) + ")");
        tr.Commit();
    }
    const std::string sales = "FileName=" + dir.File("SALES.TXT") + "\nECRs=3\n";
    struct Case {
        const char* what;
        std::string databaseLines;
        std::string feedLines;
        std::function<void()> before, after;
        const char* logged; // UTF-8
    } cases[] = {
        {"no export file", LocalDatabase(pw), "ECRs=3\n", {}, {}, "Няма зададен експортен файл !"},
        {"login refused", LocalDatabase("wrong"), sales, {}, {}, "335544472"},
        {"no server",
         "ServerName=127.0.0.2\nProtocol=TCP/IP\nDatabaseName=/nowhere/MEROVO.FDB\n"
         "DefaultUser=SYSDBA\nDefaultPassword=" +
             pw + "\n",
         sales,
         {},
         {},
         "Няма връзка с база данни:"},
        {"wrong version", LocalDatabase(pw), sales,
         [&] {
             ExecuteCommitted(db,
                              "UPDATE Config SET DB_Version = 3000 WHERE DB_Options = 'ACC_FEED'");
         },
         [&] {
             ExecuteCommitted(db, "UPDATE Config SET DB_Version = " + std::to_string(kAccFeedDbVersion) +
                                      " WHERE DB_Options = 'ACC_FEED'");
         },
         "Текуща: 3000 SQL диалект: 3"},
        {"export file cannot be opened",
         LocalDatabase(pw),
         "FileName=" + dir.File("none/SALES.TXT") + "\n",
         {},
         {},
         "DoExport EXCEPTION:"},
        {"no export object", LocalDatabase(pw, &bare), sales, {}, {}, "ExportObj is NOT created"},
        {"another copy runs",
         LocalDatabase(pw),
         sales,
         {},
         {},
         "Another copy of the program holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir.File("accountingfeed.LOG"));
        Configure(c.databaseLines, c.feedLines);
        if (c.before) c.before();
        std::unique_ptr<TFeedConfig> holder;
        if (std::string(c.what) == "another copy runs")
            holder = std::make_unique<TFeedConfig>(dir.File("accountingfeed"));
        EXPECT_EQ(RunOnce(), 1);
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        if (c.after) c.after();
        EXPECT_FALSE(FileExists(dir.File("SALES.TXT")));
    }
    // Nothing held the settings store afterwards: the next scheduled run works.
    Configure(LocalDatabase(pw), sales);
    EXPECT_EQ(RunOnce(), 0) << Log();
}

// A run killed at a chosen point (a record in the file but its document's
// marks not committed, the marks committed but the note not yet gone...),
// then the next scheduled run: every sale is in the file exactly once.
TEST_F(OneShot, ARunKilledAtAnyPointIsSettledByTheNextRunAndEverySaleIsInTheFileOnce) {
    struct Case {
        const char* format;
        const char* point;
    } cases[] = {
        {"FmtFullDBF", "record:1"},            // document 1 begun
        {"FmtFullDBF", "record:2"},            // document 1 at its second price
        {"FmtFullDBF", "commit:1"},            // document 1 committed
        {"FmtFullDBF", "record:4"},            // document 2 written, not committed
        {"FmtOrdersDBF", "record:3"},          // the order committed, document 1 begun
        {"FmtSummarizedDBF", "record:2"},      // the second group written, not committed
        {"FmtSuperSummarizedDBF", "record:3"}, // every record written, nothing marked
        {"FmtSuperSummarizedDBF", "commit:1"}, // marked, the note still there
        {"FmtFullTXT", "record:2"},
    };
    const std::string pw = TestServer().Password;
    const std::string note = dir.File("accountingfeed.JRN");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.point);
        ExecuteCommitted(db, "UPDATE DocL SET Obrab = 0");
        ExecuteCommitted(db, "UPDATE OrderL SET Obrab = 0");
        const bool dbf = std::string(c.format).ends_with("DBF");
        const std::string file = dir.File(dbf ? "SALES.DBF" : "SALES.TXT");
        std::filesystem::remove(file);
        // A new file: what the last case's runs wrote is in it no more.
        std::filesystem::remove(dir.File("accountingfeed.EXP"));
        Configure(LocalDatabase(pw), "FileName=" + file + "\nECRs=3\nFormat=" + c.format + "\n");
        TChildProgram killed(
            ACCOUNTINGFEED_KILLPOINT, dir.Path(),
            {database.ConnectString(), TestServer().User, pw, c.format, file, note, "3", c.point});
        ASSERT_EQ(killed.Wait(60000), 128 + SIGKILL);
        EXPECT_TRUE(FileExists(note));

        EXPECT_EQ(RunOnce(), 0) << Log();
        const std::string golden =
            TestDataDir() + "/accountingfeed/" + c.format + (dbf ? ".DBF" : ".TXT");
        if (dbf)
            EXPECT_EQ(DbfReadText(file), ReadFileBytes(golden + ".dbfread"));
        else
            EXPECT_EQ(ReadFileBytes(file), ReadFileBytes(golden));
        EXPECT_FALSE(FileExists(note));
    }
}

// The program itself killed while it writes a long DBF export, wherever that
// happens to be: the next run completes the file, and every document is in
// it once with all its records.
TEST_F(OneShot, TheProgramKilledDuringALongDbfExportLosesAndRepeatsNothing) {
    constexpr int kDocuments = 1500, kFirst = 100;
    PostManyDocuments(db, kFirst, kDocuments);
    const std::string file = dir.File("SALES.DBF");
    Configure(LocalDatabase(TestServer().Password),
              "FileName=" + file + "\nECRs=3\nFormat=FmtFullDBF\n");
    {
        TChildProgram program(ACCOUNTINGFEED_PROGRAM, dir.Path(), {"-DOANDCLOSE"});
        // Header 513 bytes, records 119: kill once some 20 records are in.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline && program.Alive() &&
               (!FileExists(file) || std::filesystem::file_size(file) < 513 + 20 * 119))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        program.Signal(SIGKILL);
        ASSERT_EQ(program.Wait(10000), 128 + SIGKILL)
            << "the export ended before it could be killed";
    }
    EXPECT_EQ(RunOnce(), 0) << Log();

    std::map<int, int> records;
    TTzDbf table;
    table.SetDbfFileName(file);
    table.SetReadOnly(true);
    table.Open();
    for (table.First(); !table.Eof(); table.Next())
        ++records[std::stoi(table.FieldByName("DOCID").AsString())];
    table.Close();
    EXPECT_EQ(records.size(), std::size_t(3 + kDocuments));
    for (const auto& [doc, n] : records)
        EXPECT_EQ(n, doc == 1 ? 3 : doc == 3 || doc >= kFirst ? 2 : 1) << doc;
    EXPECT_EQ(ExportedLineCount(db), 2 * kDocuments + 4 + 1 + 2);
}

} // namespace
