// The database server stopped while the running program exports (killed,
// or ended as a restart of the machine's service ends it) and started
// again: the program logs that it lost the database, goes on once the
// server answers again, and in the end every exported line is in the export
// file exactly once and every record of the file stands for lines marked
// exported. The program, headless, and a database server of the test's own.
#include "accountingfeed/testing/SalesFixture.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/PrivateFirebird.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

namespace {

constexpr int kFirst = 1000, kDocuments = 1500;

// The records of the file by document and item: how many times each is there.
std::map<std::string, int> Records(const std::string& file) {
    std::map<std::string, int> records;
    std::istringstream in(FileExists(file) ? ReadFileBytes(file) : std::string());
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ';');)
            f.push_back(field);
        if (f.size() >= 13) ++records[f[0] + ":" + f[10]];
    }
    return records;
}

// The lines marked exported, by document and item.
std::vector<std::string> Marked(TIBDatabase& db) {
    return CommittedColumn(db, "SELECT DISTINCT DocUniqID || ':' || Plu FROM DocL WHERE BitTST(Obrab, 0) = 1 "
                               "ORDER BY 1");
}

TEST(ServerStops, EveryExportedLineIsInTheFileOnceAfterTheServerStoppedDuringAnExport) {
    for (int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "stopped");
        TPrivateFirebird server;
        TTestDatabase database(server);
        TTempDir dir;
        const std::string file = dir.File("SALES.TXT");
        WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\nServerName=" + server.ServerName() +
                                                   "\nProtocol=TCP/IP\nDatabaseName=" + database.Path() +
                                                   "\nDefaultUser=" + TestServer().User +
                                                   "\nDefaultPassword=" + TestServer().Password + "\n");
        WriteFileBytes(dir.File("accountingfeed.INI"), "[AccountingFeed]\nFileName=" + file + "\nECRs=1\n");
        auto log = [&] {
            const std::string path = dir.File("accountingfeed.LOG");
            return FileExists(path) ? ReadFileBytes(path) : std::string();
        };
        TIBDatabase db;
        database.Connect(db);
        TChildProgram program(ACCOUNTINGFEED_PROGRAM, dir.Path());
        // The program is running once a run exported a document (posted
        // again until its events are registered).
        int first = 0;
        while (first < 60 && Records(file).empty()) {
            PostDocument(db, ++first, 1, 1, "2026-03-16 08:00:00", {{7, "1.00", "1"}});
            WaitFor([&] { return !Records(file).empty(); }, 500);
        }
        ASSERT_TRUE(WaitFor([&] { return Records(file).size() == static_cast<std::size_t>(first); }, 30000))
            << log();

        // A long run: the server stops once part of it is in the file.
        PostManyDocuments(db, kFirst, kDocuments);
        ASSERT_TRUE(WaitFor([&] { return Records(file).size() > 200; }, 60000)) << log();
        server.Kill(signal);
        ASSERT_LT(Records(file).size(), first + 2u * kDocuments) << "the run ended before the server stopped";
        try {
            db.Close();
        } catch (const EIBError&) {
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        server.Start();

        // The program goes on by itself: what the stop left, and a document
        // posted after it.
        TIBDatabase again;
        database.Connect(again);
        PostDocument(again, kFirst + kDocuments, 1, 1, "2026-03-16 09:00:00", {{8, "2.00", "1"}});
        const std::size_t all = first + 2 * kDocuments + 1;
        EXPECT_TRUE(WaitFor([&] { return Records(file).size() == all && Marked(again).size() == all; }, 120000))
            << Records(file).size() << " records, " << Marked(again).size() << " marked\n" << log();
        EXPECT_NE(log().find("database connection lost"), std::string::npos) << log();
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(30000), 0);

        // A scheduled run afterwards has nothing to add.
        TChildProgram once(ACCOUNTINGFEED_PROGRAM, dir.Path(), {"-DOANDCLOSE"});
        EXPECT_EQ(once.Wait(60000), 0) << log();

        const std::map<std::string, int> records = Records(file);
        std::vector<std::string> inFile;
        for (const auto& [key, n] : records) {
            EXPECT_EQ(n, 1) << key << " is in the file " << n << " times";
            inFile.push_back(key);
        }
        std::vector<std::string> marked = Marked(again);
        std::sort(inFile.begin(), inFile.end());
        std::sort(marked.begin(), marked.end());
        EXPECT_EQ(inFile, marked);
        EXPECT_EQ(marked.size(), all);
        again.Close();
    }
}

} // namespace
