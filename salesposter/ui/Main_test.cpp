// salesposter's main form rendered offscreen over a running service: the
// menu with its items and how it follows the service, the options dialog
// written whatever closes it, the status window with the taken ECRs and its
// key that tries the report of an uncaught exception, and the close of the
// program with its Log row.
#include "salesposter/ui/Main.h"

#include "salesposter/testing/SalesDb.h"
#include "salesposter/ui/SalesposterOptions.h"
#include "tests/support/WhenModal.h"
#include "salesposter/testing/ServiceFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class SalesposterMainForm : public TSalesposterFixture {
protected:
    void SetUp() override {
        TSalesposterFixture::SetUp();
        SharedTestDatabase().Connect(db);
        ResetSharedSalesData(db);
        Config({1, 4});
        service = std::make_unique<TRecorded>(*config);
        service->SetDelays(20, 20, 20);
        form = std::make_unique<TfmSalesposterMain>(*service);
        form->Create("v3.0.0.4");
    }
    void TearDown() override {
        form.reset();
        TSalesposterFixture::TearDown();
    }
    QAction* Item(int command) { return form->Action(command); }

    TIBDatabase db;
    std::unique_ptr<TfmSalesposterMain> form;
};

TEST_F(SalesposterMainForm, WhileRunningOnlyStatusHelpStopAndExitCanBeChosen) {
    QStringList captions;
    for (QAction* a : form->PopupMenu()->actions())
        captions << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(captions.join("|"), QString::fromUtf8("&Парола|Касов &сървър|Касови &апарати|&Кодирани баркодове|"
                                                    "&Настройки|-|&Език|-|&Статус|&Помощ|-|&Старт|&Изход"));
    ASSERT_TRUE(WaitRunning());
    for (int command : {int(scPassword), int(scServer), int(TSalesposter::cmEcrs), int(TSalesposter::cmBarFormats),
                        int(TSalesposter::cmOptions), int(scLanguage)})
        EXPECT_FALSE(Item(command)->isEnabled()) << command;
    for (int command : {int(scStatus), int(scHelp), int(scStartStop), int(scExit)})
        EXPECT_TRUE(Item(command)->isEnabled()) << command;

    Item(scStatus)->trigger();
    TfmServiceStatus& status = form->StatusWindow();
    EXPECT_EQ(status.Field("eIzbrani")->text(), "1,4");
    EXPECT_EQ(status.Field("eDBVersion")->text(), "3004");

    // The key that raises an exception on purpose: logged and shown.
    QTest::keyClick(&status, Qt::Key_F7, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(log.Has("Object: TfmStatus\r\nEXCEPTION:\r\nThis exception was created to test StackTrace Dump !!!"));
    ASSERT_EQ(boxes.Boxes.size(), 1u);

    // Stopped, the configuration items can be chosen; the options dialog
    // writes the options whatever button closed it.
    Item(scStartStop)->trigger();
    ASSERT_TRUE(Item(TSalesposter::cmOptions)->isEnabled());
    WhenModal<TfmOptions>([](TfmOptions& o) {
        o.cboxAllowItemRequest->setChecked(false);
        o.btnCancel->click();
    });
    Item(TSalesposter::cmOptions)->trigger();
    EXPECT_EQ(ReadFileBytes(dir.File("salesposter.INI")), "[Options]\nSearch_BAR_Q_byPlu=0\nAllowItemRequest=1\n");
    WhenModal<TfmOptions>([](TfmOptions& o) {
        o.cbSearch_BAR_Q_byPlu->setCurrentIndex(1);
        o.btnOK->click();
    });
    Item(TSalesposter::cmOptions)->trigger();
    EXPECT_EQ(ReadFileBytes(dir.File("salesposter.INI")), "[Options]\nSearch_BAR_Q_byPlu=1\nAllowItemRequest=1\n");
}

TEST_F(SalesposterMainForm, ClosingTheProgramWritesItsLogRowAndGivesTheSetsBack) {
    ASSERT_TRUE(WaitRunning());
    EXPECT_TRUE(form->CloseForm());
    EXPECT_TRUE(WaitFor([&] { return Holder(1) == 0 && Holder(4) == 0; }));
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM Log WHERE Buff = 'salesposter: Closing program'"), 1);
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM Log WHERE Buff = 'salesposter: Stoping program'"), 0);
}

} // namespace
