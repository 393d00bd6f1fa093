// The departments' marks on the real database: the count of what waits,
// the marking of everything as printed, and the transaction rules (a
// routine never ends a transaction it did not start, so that a dialog's
// Cancel undoes what the dialog did).
#include "orderprinter/PrintMarks.h"

#include "orderprinter/testing/OPrnData.h"
#include "tillserver/testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

TEcrSet Set(std::initializer_list<int> members) {
    TEcrSet s;
    for (int n : members)
        s.Include(n);
    return s;
}

class DepartmentMarks : public ::testing::Test {
protected:
    void SetUp() override {
        data.Reset();
        SharedTestDatabase().Connect(db);
    }
    TLogCapture log;
    TOPrnData data{SharedTestDatabase()};
    TIBDatabase db;
};

TEST_F(DepartmentMarks, TheCountTakesWhatIsAboveEachMarkOfTheEcrsAndNotPrintedThere) {
    const int o1 = data.AddOrder(1, {{101, 1}});
    const int o2 = data.AddOrder(2, {{101, 1}});
    data.AddOrder(3, {{101, 1}}); // another ECR
    const int o4 = data.AddOrder(1, {{201, 1}});
    data.AddBill(1, {{101, 1}});
    data.AddBill(2, {{101, 1}});
    data.SetMarks(1, o1, 0);
    data.Run("UPDATE OrderH SET OPrnObrab = 2 WHERE DocUniqID = " + std::to_string(o4)); // printed by 1
    data.Run("UPDATE OrderH SET OPrnObrab = 4 WHERE DocUniqID = " + std::to_string(o2)); // printed by 2

    struct Case {
        std::initializer_list<int> departments, ecrs;
        TNotPrinted count;
    } cases[] = {
        {{1}, {1, 2}, {1, 2}},     // o2 only: o1 is the mark, o4 printed
        {{2}, {1, 2}, {2, 2}},     // o1, o4
        {{1, 2}, {1, 2}, {3, 4}},  // summed over the departments
        {{1, 2}, {1}, {2, 2}},     // o4 for 2, o1 for 2; the bills of ECR 1
        {{1}, {}, {0, 0}},         // no ECR: nothing
        {{}, {1, 2, 3}, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetNotPrintedCount(db, Set(c.departments), Set(c.ecrs)), c.count)
            << "departments " << c.departments.size() << ", ECRs " << c.ecrs.size();

    db.Close();
    EXPECT_EQ(GetNotPrintedCount(db, Set({1}), Set({1})), (TNotPrinted{0, 0}));
    EXPECT_TRUE(log.Has("ASSERTION FAIL in GetNoPrintedCount: no connection to Database"));
}

TEST_F(DepartmentMarks, MarkingEverythingMovesTheMarksToTheNewestAndPrintsNothingLater) {
    std::vector<int> orders;
    for (int i = 0; i < 40; ++i)
        orders.push_back(data.AddOrder(1 + i % 3, {{301, 1}, {101, 1}}));
    ASSERT_EQ(GetNotPrintedCount(db, Set({3}), Set({1, 2})).Orders, 27);
    ASSERT_TRUE(MarkAllNotPrinted(db, Set({3}), true, true));
    EXPECT_EQ(data.Marks(3), std::make_pair(orders.back(), 0)); // no bill yet: 0
    EXPECT_EQ(GetNotPrintedCount(db, Set({3}), Set({1, 2, 3})), (TNotPrinted{0, 0}));
    // Every ECR's documents, and only the department's lines and bit.
    EXPECT_EQ(data.Int("SELECT COUNT(*) FROM OrderL WHERE OPrnObrab = 1"), 40);
    EXPECT_EQ(data.Int("SELECT COUNT(*) FROM OrderH WHERE OPrnObrab = 8"), 40);
    EXPECT_EQ(data.Marks(1), std::make_pair(0, 0));
}

TEST_F(DepartmentMarks, NoRoutineEndsATransactionItDidNotStart) {
    const int o = data.AddOrder(1, {{101, 1}});
    TIBTransaction dialog(db, kTpbReadCommitted);
    dialog.StartTransaction();
    TDepartmentMarks marks(dialog);
    ASSERT_TRUE(marks.Set(TDocKind::Orders, 1, 77));
    EXPECT_EQ(marks.Get(TDocKind::Orders, 1), 77);
    EXPECT_EQ(GetNotPrintedCount(db, Set({1}), Set({1}), &dialog), (TNotPrinted{0, 0})); // sees its own mark
    ASSERT_TRUE(MarkAllNotPrinted(db, Set({2}), false, true, &dialog));
    EXPECT_TRUE(dialog.InTransaction());
    dialog.Rollback(); // the dialog's Cancel
    EXPECT_EQ(data.Marks(1).first, 0);
    EXPECT_EQ(data.Marks(2).first, 0);
    EXPECT_EQ(data.HeadBits(true, o), 0);

    // Without a transaction of the caller's each commits its own.
    TIBTransaction idle(db, kTpbReadCommitted);
    TDepartmentMarks own(idle);
    ASSERT_TRUE(own.Set(TDocKind::Bills, 4, 9));
    EXPECT_FALSE(idle.InTransaction());
    EXPECT_EQ(data.Marks(4).second, 9);
    EXPECT_EQ(own.Get(TDocKind::Orders, 42), 0); // a department without a row
}

TEST_F(DepartmentMarks, AMarkingThatFailsHalfWayLeavesTheCallersWorkAndUndoesItsOwn) {
    const int o = data.AddOrder(1, {{101, 1}, {201, 1}});
    TIBTransaction dialog(db, kTpbReadCommitted);
    dialog.StartTransaction();
    TDepartmentMarks marks(dialog);
    ASSERT_TRUE(marks.Set(TDocKind::Orders, 5, 3));
    // Department 2's row is held by another transaction: its mark cannot be written.
    TIBDatabase other;
    SharedTestDatabase().Connect(other);
    TIBTransaction holding(other, kTpbReadCommitted);
    holding.StartTransaction();
    other.ExecuteImmediate(holding, "UPDATE Departments SET ImeDep = 'BUSY' WHERE DepNo = 2");
    EXPECT_FALSE(MarkAllNotPrinted(db, Set({1, 2}), false, true, &dialog));
    EXPECT_TRUE(log.Has("EXCEPTION in MarkAllNotPrinted"));
    holding.Rollback();
    ASSERT_TRUE(dialog.InTransaction());
    dialog.Commit();
    EXPECT_EQ(data.Marks(5).first, 3);
    EXPECT_EQ(data.Marks(1).first, 0);
    EXPECT_EQ(data.HeadBits(true, o), 0);
    EXPECT_EQ(data.MarkedLines(true, o), 0);
}

} // namespace
