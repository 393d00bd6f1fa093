// The private database server that tests stop: what it committed outlives a
// kill, a connection to it is lost with it, and the shared server goes on.
#include "platform/IBClient.h"
#include "tests/support/PrivateFirebird.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>

namespace {

std::vector<std::string> Values(TIBDatabase& db) {
    return CommittedColumn(db, "SELECT A FROM T ORDER BY A");
}

TEST(PrivateFirebird, WhatItCommittedOutlivesAKillAndItsClientsSeeTheLoss) {
    TTestDatabase shared(false);
    TIBDatabase sharedDb;
    shared.Connect(sharedDb);

    for (int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        TPrivateFirebird server;
        TTestDatabase database(server, false);
        TIBDatabase db;
        database.Connect(db);
        ExecuteCommitted(db, "CREATE TABLE T (A INTEGER)");
        ExecuteCommitted(db, "INSERT INTO T VALUES (7)");

        server.Kill(signal);
        EXPECT_FALSE(server.Running());
        try {
            Values(db);
            ADD_FAILURE() << "a query on a stopped server succeeded";
        } catch (const EIBError& e) {
            EXPECT_TRUE(IsConnectionLost(e)) << e.what();
        }
        // The shared server never noticed.
        EXPECT_EQ(CommittedColumn(sharedDb, "SELECT 1 FROM RDB$DATABASE"),
                  std::vector<std::string>{"1"});

        server.Start();
        TIBDatabase again;
        database.Connect(again);
        EXPECT_EQ(Values(again), std::vector<std::string>{"7"});
        again.Close();
        try {
            db.Close();
        } catch (const EIBError&) {
        }
    }
}

// The server's folder links to the installed server's folders; removing it
// must leave them as they are (made private, the shared server could not
// load its plugins at its next start).
TEST(PrivateFirebird, TheInstalledServersFoldersKeepTheirRights) {
    std::vector<std::pair<std::string, mode_t>> before;
    {
        TPrivateFirebird server;
        for (const auto& entry : std::filesystem::directory_iterator(server.DataDir() + "/..")) {
            if (!entry.is_symlink() || !entry.is_directory()) continue;
            struct stat st{};
            ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
            before.emplace_back(std::filesystem::canonical(entry.path()).string(), st.st_mode);
        }
    }
    ASSERT_FALSE(before.empty());
    for (const auto& [path, mode] : before) {
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode, mode) << path;
    }
}

} // namespace
