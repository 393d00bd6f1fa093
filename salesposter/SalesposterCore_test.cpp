// What runs after every connect and at every start: the database log
// switches and purges, the ECR states from Kasi and the coded-barcode
// templates.
#include "salesposter/SalesposterCore.h"

#include "common/PrmProc.h"
#include "platform/Errors.h"
#include "salesposter/testing/SalesDb.h"
#include "tests/support/TestDatabase.h"
#include "tillserver/testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

class SalesStart : public ::testing::Test {
protected:
    void SetUp() override {
        testDb.Connect(db);
        SeedSalesData(db);
    }
    void TearDown() override { SetDatabaseLog(true); }

    static TParamList Params(const std::vector<std::string>& args) {
        TParamList params;
        params.ReadArguments(args);
        return params;
    }

    TLogCapture log;
    TTestDatabase testDb;
    TIBDatabase db;
};

TEST_F(SalesStart, TheLogSwitchesPurgeByAgeAndByCount) {
    struct {
        std::vector<std::string> args;
        std::vector<int> kept; // LogIDs of the rows of today, 1, 3, 6 and 6 days ago
    } rows[] = {
        {{}, {1, 2, 3, 4, 5}},
        {{"DELLOG:0"}, {1}},
        {{"DELLOG:1"}, {1, 2}},
        {{"LOGDAY:3"}, {1, 2, 3}},
        {{"LOGDAY:-1"}, {1, 2, 3, 4, 5}},
        {{"DELLOG:x"}, {1, 2, 3, 4, 5}},
        {{"DELLOG:5", "LOGDAY:1"}, {1, 2, 3}},
        {{"LOGREC:0"}, {5}},
        {{"LOGREC:2"}, {3, 4, 5}},
        {{"/LOGREC:2", "-DELLOG:1"}, {1, 2}}, // by age first, then the count of what is left
    };
    for (const auto& row : rows) {
        ExecSql(db, {"DELETE FROM Log",
                     "INSERT INTO Log (LogID, Vreme, Buff) VALUES (1, CURRENT_TIMESTAMP, 'today')",
                     "INSERT INTO Log (LogID, Vreme, Buff) VALUES (2, DATEADD(-1 DAY TO CURRENT_DATE), 'yesterday')",
                     "INSERT INTO Log (LogID, Vreme, Buff) VALUES (3, DATEADD(-3 DAY TO CURRENT_DATE), '3 days')",
                     "INSERT INTO Log (LogID, Vreme, Buff) VALUES (4, DATEADD(-6 DAY TO CURRENT_DATE), '6 days')",
                     "INSERT INTO Log (LogID, Vreme, Buff) VALUES (5, DATEADD(-6 DAY TO CURRENT_DATE), '6 days')"});
        TSalesposterCore core(db);
        core.DatabaseReady(Params(row.args));
        std::vector<int> kept;
        for (int id = 1; id <= 5; ++id)
            if (ScalarInt(db, "SELECT COUNT(*) FROM Log WHERE LogID = " + std::to_string(id)) == 1) kept.push_back(id);
        std::string args;
        for (const auto& a : row.args)
            args += a + " ";
        EXPECT_EQ(kept, row.kept) << args;
    }
}

TEST_F(SalesStart, NoLogSwitchesTheDatabaseLogOffForTheRun) {
    TSalesposterCore core(db);
    core.DatabaseReady(Params({"NOLOG"}));
    EXPECT_FALSE(DatabaseLog());
    AddLogLine(core.LogQuery(), 1, 0, 0, 1, 128, 0, "not written", 0, 0);
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM Log"), 0);
}

TEST_F(SalesStart, EcrStatesComeFromKasiAndARowOutOfRangeEndsTheStart) {
    ExecSql(db, {"INSERT INTO Kasi (LogNo, Model, DecPoint) VALUES (7, 7, 0)",
                 "INSERT INTO Kasi (LogNo, Model, DecPoint) VALUES (99, 3, 2)"});
    TSalesposterCore core(db);
    core.DatabaseReady(TParamList());
    core.InitEcrs();
    ASSERT_TRUE(core.State(7));
    EXPECT_EQ(core.State(7)->ModelKind, 1);
    EXPECT_EQ(core.State(7)->DecPoint, 0);
    EXPECT_EQ(core.State(7)->LogNo, 7);
    EXPECT_EQ(core.State(99)->ModelKind, 2);
    EXPECT_EQ(core.State(1)->ModelKind, 20);
    EXPECT_FALSE(core.State(5));
    EXPECT_FALSE(core.State(0));
    EXPECT_FALSE(core.State(100));
    TEcrSet selected;
    for (int ecr : {1, 3, 5, 7, 8})
        selected.Include(ecr);
    EXPECT_EQ(core.UndescribedEcrs(selected), "5,8");
    // The broken template was left out, and said so.
    EXPECT_EQ(core.BarcodeTemplates().Count(), 1);
    EXPECT_TRUE(log.Has("Coded barcode format 2 \"29CCC\" left out: error 1 at 3"));

    for (const char* bad : {"UPDATE Kasi SET Model = 11 WHERE LogNo = 7", "UPDATE Kasi SET Model = NULL WHERE LogNo = 7",
                            "UPDATE Kasi SET Model = 7, DecPoint = 256 WHERE LogNo = 7"}) {
        ExecSql(db, {bad});
        EXPECT_THROW(core.InitEcrs(), ERangeError) << bad;
        EXPECT_TRUE(log.Has("EXCEPTION in InitEcrs")) << bad;
    }
}

// A service that stays connected for months: the rows that age while it
// runs go in steps of a batch, read through the time indexes, and a row
// another transaction holds makes a step give way instead of waiting.
TEST_F(SalesStart, TheSteadyPurgeTakesSmallStepsThroughTheIndexesAndWaitsOnNoLock) {
    constexpr int kOld = 100000; // of each table
    TSalesposterCore core(db);
    core.DatabaseReady(Params({"DELLOG:31"}));
    ExecSql(db, {"EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(kOld + 10) +
                     ") DO BEGIN "
                     "INSERT INTO Log (Vreme, Ecr, Buff) VALUES (IIF(:I < " + std::to_string(kOld) +
                     ", DATEADD(-40 DAY TO CURRENT_TIMESTAMP), CURRENT_TIMESTAMP), 1, 'row'); "
                     "INSERT INTO StagedRecords (ECR, DocSrvID, DocLine, Buff, Staged) VALUES (1, :I, 1, 'row', "
                     "IIF(:I < " + std::to_string(kOld) +
                     ", DATEADD(-40 DAY TO CURRENT_TIMESTAMP), CURRENT_TIMESTAMP)); "
                     "I = I + 1; END END"});
    auto count = [&](const char* table) {
        return ScalarInt(db, std::string("SELECT COUNT(*) FROM ") + table);
    };

    const TRowsRead logBefore = RowsRead(db, {"LOG"});
    const TRowsRead stagedBefore = RowsRead(db, {"STAGEDRECORDS"});
    EXPECT_TRUE(core.PurgeStep());
    const TRowsRead logAfter = RowsRead(db, {"LOG"});
    const TRowsRead stagedAfter = RowsRead(db, {"STAGEDRECORDS"});
    EXPECT_EQ(count("Log"), kOld + 10 - TSalesposterCore::kPurgeBatch);
    EXPECT_EQ(count("StagedRecords"), kOld + 10 - TSalesposterCore::kPurgeBatch);
    EXPECT_EQ(logAfter.Seq - logBefore.Seq, 0);
    EXPECT_EQ(stagedAfter.Seq - stagedBefore.Seq, 0);
    EXPECT_LE(logAfter.Idx - logBefore.Idx, 2 * TSalesposterCore::kPurgeBatch);
    EXPECT_LE(stagedAfter.Idx - stagedBefore.Idx, 2 * TSalesposterCore::kPurgeBatch);

    // Another connection holds an old row: the step gives way at once.
    TIBDatabase other;
    testDb.Connect(other);
    TIBTransaction holder(other, kTpbReadCommitted);
    holder.StartTransaction();
    TIBSQL hold(holder);
    hold.SetSQL("UPDATE StagedRecords SET Buff = 'held' WHERE ECR = 1 AND DocSrvID = " +
                std::to_string(kOld - 1));
    hold.ExecQuery();
    int steps = 0;
    while (core.PurgeStep() && ++steps < kOld)
        ;
    EXPECT_EQ(count("Log"), 10);
    EXPECT_GT(count("StagedRecords"), 10);
    holder.Rollback();
    while (core.PurgeStep() && ++steps < kOld)
        ;
    EXPECT_EQ(count("StagedRecords"), 10);
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM StagedRecords WHERE Staged < CURRENT_DATE"), 0);
}

} // namespace
