// The departments' data set and its transaction on the real database: a
// post without a modify statement, Locate's one AfterScroll, the changed
// mark cleared by the transaction's commit and rollback, and the edits
// that reach the database through the modify statement's parameters.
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
        ds.ModifySQL = "UPDATE Departments SET LastProcessedOrderDUID = ?LastProcessedOrderDUID, ImeDep = ?ImeDep "
                       "WHERE DepNo = ?DepNo";
    }
    TOPrnData data{SharedTestDatabase()};
    TIBDatabase db;
    TIBTransactionEx trn{db, kTpbReadCommitted};
    TIBDataSetEx ds{trn};
};

TEST_F(DataSetEx, AnEditPostsThroughTheModifyStatementOnlyWhenThereIsOne) {
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 9);
    ASSERT_TRUE(ds.Locate("DepNo", "3"));
    ASSERT_TRUE(ds.SetFieldText("LastProcessedOrderDUID", "77"));
    EXPECT_TRUE(ds.DataChanged());
    EXPECT_EQ(ds.State(), TIBDataSetEx::TState::Edit);
    ASSERT_TRUE(ds.Post());
    trn.CommitAndClear();
    EXPECT_EQ(data.Marks(3).first, 77);
    EXPECT_FALSE(ds.DataChanged());

    // Without a modify statement: abandoned, nothing shown, nothing written.
    ds.ModifySQL = "  ";
    ds.Open();
    ASSERT_TRUE(ds.Locate("DepNo", "3"));
    ASSERT_TRUE(ds.SetFieldText("LastProcessedOrderDUID", "99"));
    bool posted = true;
    EXPECT_NO_THROW(posted = ds.Post());
    EXPECT_FALSE(posted);
    EXPECT_EQ(ds.State(), TIBDataSetEx::TState::Edit);
    trn.CommitAndClear();
    EXPECT_EQ(data.Marks(3).first, 77);
}

TEST_F(DataSetEx, LocateFiresAfterScrollOnceAndOnlyWhenItFinds) {
    int scrolls = 0;
    ds.AfterScroll = [&] { ++scrolls; };
    ds.Open();
    EXPECT_EQ(scrolls, 1); // the first row
    EXPECT_TRUE(ds.Locate("DEPNO", "8"));
    EXPECT_EQ(scrolls, 2);
    EXPECT_EQ(ds.FieldByName("ImeDep").AsString(), "DEPT 8");
    EXPECT_FALSE(ds.Locate("DepNo", "42"));
    EXPECT_EQ(scrolls, 2);
    EXPECT_EQ(ds.RecNo(), 7);
    EXPECT_THROW(ds.Locate("NoSuchField", "1"), EIBError);
}

TEST_F(DataSetEx, RollbackAndClearUndoesTheEditsAndClearsEveryDataSet) {
    TIBDataSetEx second(trn);
    second.SelectSQL = "SELECT D.DepNo FROM Departments D";
    int edits = 0;
    ds.AfterEdit = [&] { ++edits; };
    ds.Open();
    second.Open();
    ASSERT_TRUE(ds.SetFieldText("ImeDep", "KITCHEN"));
    ASSERT_TRUE(ds.SetFieldText("LastProcessedOrderDUID", "5"));
    EXPECT_EQ(edits, 1);
    ds.MoveTo(1); // leaving the row posts it
    EXPECT_EQ(ds.State(), TIBDataSetEx::TState::Browse);
    second.Edit();
    EXPECT_TRUE(second.DataChanged());
    trn.RollbackAndClear();
    EXPECT_FALSE(ds.DataChanged());
    EXPECT_FALSE(second.DataChanged());
    EXPECT_EQ(data.Marks(1).first, 0);
    EXPECT_EQ(data.Int("SELECT COUNT(*) FROM Departments WHERE ImeDep = 'KITCHEN'"), 0);
}

TEST_F(DataSetEx, ATextThatIsNoNumberIsRefusedAndAnEmptyOneIsNull) {
    ds.Open();
    EXPECT_FALSE(ds.SetFieldText("LastProcessedOrderDUID", "12a"));
    EXPECT_EQ(ds.State(), TIBDataSetEx::TState::Browse);
    EXPECT_FALSE(ds.DataChanged());
    ASSERT_TRUE(ds.SetFieldText("LastProcessedOrderDUID", ""));
    EXPECT_TRUE(ds.FieldByName("LastProcessedOrderDUID").IsNull());
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("LastProcessedOrderDUID").AsInteger(), 0);
    EXPECT_FALSE(ds.FieldByName("LastProcessedOrderDUID").IsNull());
    EXPECT_EQ(ColonParams("SET A = ?A, B = '?B' WHERE C = ?C"), "SET A = :A, B = '?B' WHERE C = :C");
}

} // namespace
