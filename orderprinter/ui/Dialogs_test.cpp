// orderprinter's dialogs rendered offscreen over the real database: the
// departments dialog without and with its extras (held Ctrl), its question
// when old documents wait (Cancel keeps it open, Yes marks them, nothing
// printed afterwards), Cancel undoing an edit of the marks, and the
// settings dialog with the same question.
#include "orderprinter/ui/DepartmentSelect.h"
#include "orderprinter/ui/Settings.h"

#include "orderprinter/PrintMarks.h"
#include "orderprinter/testing/OPrnData.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/Render.h"
#include "tests/support/WhenModal.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const char kQuestion[] = "Има неотпечатани поръчки/сметки.\r\nЖелаете ли да бъдат маркирани\r\nкато отпечатани?";

TEcrSet Set(std::initializer_list<int> members) {
    TEcrSet s;
    for (int n : members)
        s.Include(n);
    return s;
}

class OPrnDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        data.Reset();
        SharedTestDatabase().Connect(db);
    }
    // The departments dialog as the menu opens it, acted on by `act`.
    bool Departments(TEcrSet& chosen, std::string& password, bool extras,
                     const std::function<void(TfmDepsSelect&)>& act) {
        WhenModal<TfmDepsSelect>(act);
        return TfmDepsSelect::Execute(db, password, TEcrSet(), "Departments", true, chosen, {Set({1, 2}), true, false},
                                      nullptr, extras);
    }

    TRecordingMessageBoxSink boxes;
    TOPrnData data{SharedTestDatabase()};
    TIBDatabase db;
};

TEST_F(OPrnDialogs, WithoutCtrlOnlyTheChoiceShowsAndAClickOrTheSpaceBarToggles) {
    TEcrSet chosen = Set({2, 5});
    std::string password = "pw13";
    const bool ok = Departments(chosen, password, false, [](TfmDepsSelect& f) {
        EXPECT_EQ(f.width(), 315);
        EXPECT_FALSE(f.ePassWord->isVisible());
        EXPECT_TRUE(f.dbgDepartments->isColumnHidden(3));
        EXPECT_TRUE(f.dbgDepartments->isColumnHidden(4));
        EXPECT_EQ(f.dbgDepartments->rowCount(), 9);
        EXPECT_EQ(f.dbgDepartments->item(1, 0)->text(), QString(QChar(0x2714)));
        EXPECT_EQ(f.dbgDepartments->item(0, 0)->text(), QString());
        EXPECT_EQ(f.dbgDepartments->item(4, 2)->text(), "DEPT 5");
        RenderToPng(f, "OrderPrinterDepartments");
        f.ToggleRow(4); // 5 off
        f.dbgDepartments->setFocus();
        f.dbgDepartments->setCurrentCell(6, 2);
        QTest::keyClick(f.dbgDepartments, Qt::Key_Space); // 7 on
        QTest::keyClick(&f, Qt::Key_Return, Qt::ControlModifier);
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(chosen, Set({2, 7}));
    EXPECT_EQ(password, "pw13");
    EXPECT_TRUE(boxes.Boxes.empty()); // nothing waits for departments 2 and 7
}

TEST_F(OPrnDialogs, ANewDepartmentWithOldOrdersAsksAndYesMarksThemAsPrinted) {
    std::vector<int> orders;
    for (int i = 0; i < 40; ++i)
        orders.push_back(data.AddOrder(1 + i % 2, {{301, 1}}));
    const int bill = data.AddBill(1, {{301, 1}});
    TEcrSet chosen = Set({1});
    std::string password;
    int asked = 0;
    const bool ok = Departments(chosen, password, false, [&](TfmDepsSelect& f) {
        f.ToggleRow(2); // department 3
        boxes.QueueAnswer(IDCANCEL);
        f.btnOK->click();
        asked = static_cast<int>(boxes.Boxes.size());
        EXPECT_TRUE(f.isVisible()); // Cancel on the question keeps the dialog with the new choice
        EXPECT_EQ(f.dbgDepartments->item(2, 0)->text(), QString(QChar(0x2714)));
        boxes.QueueAnswer(IDYES);
        f.btnOK->click();
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[0].Text, kQuestion);
    EXPECT_EQ(boxes.Boxes[0].Flags & MB_TYPEMASK, unsigned(MB_YESNOCANCEL));
    EXPECT_EQ(chosen, Set({1, 3}));
    // Yes marks what this print mode prints: the orders, not the bill.
    EXPECT_EQ(data.Marks(3), std::make_pair(orders.back(), 0));
    EXPECT_EQ(GetNotPrintedCount(db, Set({3}), Set({1, 2})), (TNotPrinted{0, 1}));
    EXPECT_EQ(data.HeadBits(false, bill), 0);
}

TEST_F(OPrnDialogs, CtrlShowsThePasswordAndTheMarksAndCancelUndoesTheirEdit) {
    TEcrSet chosen = Set({1});
    std::string password = "old";
    const bool cancelled = !Departments(chosen, password, true, [](TfmDepsSelect& f) {
        EXPECT_EQ(f.width(), 550);
        EXPECT_TRUE(f.ePassWord->isVisible());
        EXPECT_FALSE(f.dbgDepartments->isColumnHidden(3));
        f.dbgDepartments->setCurrentCell(1, 3);
        f.dbgDepartments->item(1, 3)->setText("500"); // department 2's last order
        f.dbgDepartments->setCurrentCell(2, 3);       // posted on leaving the row
        f.ePassWord->setText("new");
        f.btnCancel->click();
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(data.Marks(2).first, 0);
    EXPECT_EQ(password, "old");

    const bool ok = Departments(chosen, password, true, [](TfmDepsSelect& f) {
        f.dbgDepartments->setCurrentCell(1, 4);
        f.dbgDepartments->item(1, 4)->setText("x1"); // no number: refused
        EXPECT_EQ(f.dbgDepartments->item(1, 4)->text(), "0");
        f.dbgDepartments->item(1, 4)->setText("700"); // department 2's last bill, still pending
        f.ePassWord->setText("new");
        f.OkClick();
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(data.Marks(2), std::make_pair(0, 700));
    EXPECT_EQ(password, "new");
}

TEST_F(OPrnDialogs, WithoutDepartmentsInTheDatabaseTheDialogDoesNotOpen) {
    data.Run("DELETE FROM Departments");
    TEcrSet chosen = Set({1});
    std::string password;
    EXPECT_FALSE(TfmDepsSelect::Execute(db, password, TEcrSet(), "Departments", true, chosen, {}, nullptr, false));
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Няма описани щандове в БД");
    EXPECT_EQ(chosen, Set({1}));
    data.Reset();
}

TEST_F(OPrnDialogs, TheSettingsAskForTheNewPrintModeAndKeepTheFlagsOnCancel) {
    const int bill = data.AddBill(1, {{101, 1}});
    TOPrnSettings record = DefaultOPrnSettings();
    record.Departments = Set({1});
    record.MonitoredEcrs = Set({1});
    int answered = 0;
    WhenModal<TfmSettings>([&](TfmSettings& f) {
        EXPECT_EQ(f.windowTitle(), QString::fromUtf8("Настройки - orderprinter v3.0.1"));
        EXPECT_TRUE(f.cbOrders->isChecked());
        EXPECT_FALSE(f.cbBills->isChecked());
        EXPECT_TRUE(f.cbDoubleQty->isChecked());
        RenderToPng(f, "OrderPrinterSettings");
        f.OkClick(); // orders only: nothing waits
        answered = static_cast<int>(boxes.Boxes.size());
    });
    EXPECT_TRUE(TfmSettings::Execute(db, record, "orderprinter v3.0.1"));
    EXPECT_EQ(answered, 0);

    WhenModal<TfmSettings>([&](TfmSettings& f) {
        f.cbBills->setChecked(true);
        f.cbCode->setChecked(true);
        boxes.QueueAnswer(IDCANCEL);
        f.OkClick();
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(record.PrintBills, 0);
        boxes.QueueAnswer(IDNO);
        QTest::keyClick(&f, Qt::Key_Enter, Qt::ControlModifier);
    });
    EXPECT_TRUE(TfmSettings::Execute(db, record, "orderprinter v3.0.1"));
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[1].Text, kQuestion);
    EXPECT_EQ(record.PrintBills, 1);
    EXPECT_EQ(record.PrintCode, 1);
    EXPECT_EQ(data.HeadBits(false, bill), 0); // No: it will print
}

} // namespace
