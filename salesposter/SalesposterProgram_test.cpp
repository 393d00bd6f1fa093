// The salesposter program itself, headless, as scripts/run starts it: its
// files in a folder of its own, the real server engine in this process on
// simulated ECRs, the real database. It takes its sets after the start
// delays and posts; a second copy ends at once; a termination signal ends it
// through its close, which gives the sets back.
#include "salesposter/testing/SalesDb.h"
#include "tests/support/ChildProgram.h"
#include "salesposter/testing/ServiceFixture.h"
#include "tools/ecrsim/EcrRequests.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

using SalesposterProgram = TSalesposterFixture;

TEST_F(SalesposterProgram, RunsHeadlessPostsASecondCopyEndsAndASignalClosesIt) {
    TIBDatabase db;
    SharedTestDatabase().Connect(db);
    SeedSalesData(db);
    Config({1, 2});
    ASSERT_TRUE(config->Store.Save());
    config.reset(); // the store is the program's now

    TChildProgram first(SALESPOSTER_PROGRAM, dir.Path());
    ASSERT_TRUE(WaitFor([&] { return Holder(1) != 0 && Holder(2) != 0; }, 30000));
    sim.QueueRequest(2, SaleLine("0", "7", "2.50", "2"));
    sim.QueueRequest(2, ReceiptPaymentRecord({.Base = "5.00", .Amounts = {"5.00"}, .Paid = "5.00"}));
    ASSERT_TRUE(WaitFor([&] { return Documents(db, 2).size() == 1; }, 20000));

    TChildProgram second(SALESPOSTER_PROGRAM, dir.Path());
    EXPECT_EQ(second.Wait(), 0);
    // It says why it ended.
    EXPECT_NE(ReadFileBytes(dir.File("salesposter.log")).find("Another copy of the program holds " + dir.File("salesposter.STG")),
              std::string::npos);
    EXPECT_TRUE(first.Alive());

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_TRUE(WaitFor([&] { return Holder(1) == 0 && Holder(2) == 0; }));
    // Its close still reached the database: the signal is the program's, not the client library's.
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM Log WHERE Buff = 'salesposter: Closing program'"), 1);
    TSalesposterConfig after(dir.File("salesposter"));
    ASSERT_TRUE(after.Store.Opened());
    EXPECT_EQ(after.Record.DbPassword.Get(), TestServer().Password);
}

} // namespace
