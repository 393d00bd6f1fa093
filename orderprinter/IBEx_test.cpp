// The departments' data set and its transaction on the real database: a
// post without a modify statement, Locate's one AfterScroll, the changed
// mark cleared by the transaction's commit and rollback.
#include "orderprinter/IBEx.h"

#include "orderprinter/testing/OPrnData.h"

#include <gtest/gtest.h>

namespace {

class DataSetEx : public ::testing::Test {
protected:
    void SetUp() override {
        data.Reset();
        SharedTestDatabase().Connect(db);
        ds.SelectSQL = "SELECT D.DepNo, D.ImeDep, D.LastProcessedOrderDUID FROM Departments D ORDER BY D.DepNo";
        ds.ModifySQL = "UPDATE Departments SET LastProcessedOrderDUID = :LastProcessedOrderDUID, ImeDep = :ImeDep "
                       "WHERE DepNo = :DepNo";
    }
    TOPrnData data{SharedTestDatabase()};
    TIBDatabase db;
    TIBTransactionEx trn{db, kTpbReadCommitted};
    TIBDataSetEx ds{trn};
};

TEST_F(DataSetEx, AnEditPostsThroughTheModifyStatementOnlyWhenThereIsOne) {
    int edits = 0;
    ds.AfterEdit = [&](TDataSet&) { ++edits; };
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 9);
    EXPECT_FALSE(ds.DataChanged());
    ASSERT_TRUE(ds.Locate("DepNo", "3"));
    ASSERT_TRUE(ds.Edit());
    EXPECT_TRUE(ds.DataChanged());
    EXPECT_EQ(edits, 1);
    ds.FieldByName("LastProcessedOrderDUID").SetAsString("77");
    ASSERT_TRUE(ds.Post());
    trn.CommitAndClear();
    EXPECT_EQ(data.Marks(3).first, 77);
    EXPECT_FALSE(ds.DataChanged());

    // Without a modify statement: abandoned, nothing shown, nothing written.
    ds.ModifySQL = "  ";
    ds.Close();
    ds.Open();
    ASSERT_TRUE(ds.Locate("DepNo", "3"));
    ASSERT_TRUE(ds.Edit());
    ds.FieldByName("LastProcessedOrderDUID").SetAsString("99");
    bool posted = true;
    EXPECT_NO_THROW(posted = ds.Post());
    EXPECT_FALSE(posted);
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    trn.CommitAndClear();
    EXPECT_EQ(data.Marks(3).first, 77);
    // A delete without its statement alike.
    ds.Cancel();
    EXPECT_FALSE(ds.Delete());
    EXPECT_EQ(ds.RecordCount(), 9);
}

TEST_F(DataSetEx, LocateFiresAfterScrollOnceAndOnlyWhenItFinds) {
    int scrolls = 0;
    ds.AfterScroll = [&](TDataSet&) { ++scrolls; };
    ds.Open();
    const int opened = scrolls;
    EXPECT_TRUE(ds.Locate("DEPNO", "8"));
    EXPECT_EQ(scrolls, opened + 1);
    EXPECT_EQ(ds.FieldByName("ImeDep").AsString(), "DEPT 8");
    EXPECT_TRUE(ds.Locate("DepNo", "8")); // found where it stands: once all the same
    EXPECT_EQ(scrolls, opened + 2);
    EXPECT_FALSE(ds.Locate("DepNo", "42"));
    EXPECT_EQ(scrolls, opened + 2);
    EXPECT_EQ(ds.RecNo(), 8);
    ds.Next();
    EXPECT_EQ(scrolls, opened + 3);
}

TEST_F(DataSetEx, RollbackAndClearUndoesTheEditsAndClearsEveryDataSet) {
    TIBDataSetEx second(trn);
    second.SelectSQL = "SELECT D.DepNo FROM Departments D";
    ds.Open();
    second.Open();
    ASSERT_TRUE(ds.Edit());
    ds.FieldByName("ImeDep").SetAsString("KITCHEN");
    ds.FieldByName("LastProcessedOrderDUID").SetAsString("5");
    ds.SetRecNo(2); // leaving the row posts it
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    ASSERT_TRUE(second.Edit());
    EXPECT_TRUE(second.DataChanged());
    trn.RollbackAndClear();
    EXPECT_FALSE(ds.DataChanged());
    EXPECT_FALSE(second.DataChanged());
    EXPECT_EQ(data.Marks(1).first, 0);
    EXPECT_EQ(data.Int("SELECT COUNT(*) FROM Departments WHERE ImeDep = 'KITCHEN'"), 0);
}

} // namespace
