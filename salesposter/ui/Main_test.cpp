// salesposter's main form rendered offscreen over a running service: the
// menu with its items and how it follows the service, the options dialog
// written whatever closes it, the status window with the taken ECRs and its
// key that tries the report of an uncaught exception, and the close of the
// program with its Log row; the configuration closed from the moment a
// start begins.
#include "salesposter/ui/Main.h"

#include "common/ui/Password.h"
#include "salesposter/testing/SalesDb.h"
#include "salesposter/ui/SalesposterOptions.h"
#include "tests/support/WhenModal.h"
#include "salesposter/testing/ServiceFixture.h"
#include "tools/ecrsim/EcrRequests.h"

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
    // ECR 1 sells bread for 5.00: its document is posted.
    void ASalePosts() {
        const std::size_t before = Documents(db, 1).size();
        sim.QueueRequest(1, SaleLine("0", "7", "2.50", "2"));
        sim.QueueRequest(1, ReceiptPaymentRecord({.Base = "5.00", .Amounts = {"5.00"}, .Paid = "5.00"}));
        ASSERT_TRUE(WaitFor([&] { return Documents(db, 1).size() == before + 1; }, 20000)) << BoxTexts().size();
        EXPECT_EQ(Documents(db, 1).back().Totals[0], *Currency::Parse("5.00"));
    }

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
    EXPECT_EQ(status.Field("eDBVersion")->text(), "3005");

    // The key that raises an exception on purpose: logged and shown.
    QTest::keyClick(&status, Qt::Key_F7, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(log.Has("Object: TfmStatus\r\nEXCEPTION:\r\nThis exception was created to test StackTrace Dump !!!"));
    ASSERT_EQ(boxes.Boxes.size(), 1u);

    // Stopped, the configuration items can be chosen; the new password
    // holds sixteen characters; the options dialog writes the options
    // whatever button closed it.
    Item(scStartStop)->trigger();
    ASSERT_TRUE(Item(TSalesposter::cmOptions)->isEnabled());
    WhenModal<TfmPWCfg>([](TfmPWCfg& p) {
        EXPECT_EQ(p.eNewPW->maxLength(), 16);
        EXPECT_EQ(p.eVerify->maxLength(), 16);
        p.BitBtnCancel->click();
    });
    Item(scPassword)->trigger();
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

// The configuration commands, with the database dialogs among them.
const int kConfigCommands[] = {int(TSalesposter::cmEcrs), int(TSalesposter::cmBarFormats), int(scPassword),
                               int(scServer)};

// A command chosen while the sets are being taken opens nothing: the items
// closed when the start began, so the run keeps its database and posts.
TEST_F(SalesposterMainForm, ACommandChosenWhileTheSetsAreTakenOpensNothingAndTheRunPosts) {
    TModalCloser dialogs;
    QStringList offered;
    QObject::connect(service.get(), &TTrayService::StateChanged, form.get(), [&] {
        // ECR 1 is taken, ECR 4 not yet.
        if (!offered.isEmpty() || service->TakenEcrs() != "1,") return;
        for (int command : kConfigCommands) {
            offered << (Item(command)->isEnabled() ? "enabled" : "disabled");
            Item(command)->trigger();
        }
        offered << Item(scStartStop)->text();
    });
    ASSERT_TRUE(WaitRunning());
    EXPECT_EQ(offered.join("|").toStdString(), "disabled|disabled|disabled|disabled|&Стоп");
    EXPECT_TRUE(dialogs.Seen.empty()) << dialogs.Seen.front();
    EXPECT_TRUE(service->DatabaseConnected());
    ASalePosts();
    EXPECT_TRUE(boxes.Boxes.empty());
}

// A start that begins while the password of a command is asked: the command
// is checked again after the password and opens nothing.
TEST_F(SalesposterMainForm, AStartDuringThePasswordPromptClosesTheCommandChosenBeforeIt) {
    service->Store().SetAdminPassword("pw");
    service->Store().Save();
    std::unique_ptr<TModalCloser> dialogs;
    WhenModal<TfmPassword>([&](TfmPassword& prompt) {
        // The automatic start runs while the prompt is open.
        EXPECT_TRUE(WaitRunning());
        dialogs = std::make_unique<TModalCloser>();
        prompt.ePassword->setText("pw");
        prompt.BitBtnOK->click();
    });
    ASSERT_TRUE(Item(TSalesposter::cmEcrs)->isEnabled());
    Item(TSalesposter::cmEcrs)->trigger();
    ASSERT_TRUE(dialogs);
    QTest::qWait(50);
    EXPECT_TRUE(dialogs->Seen.empty()) << dialogs->Seen.front();
    EXPECT_TRUE(service->DatabaseConnected());
    ASalePosts();
    EXPECT_TRUE(boxes.Boxes.empty());
}

} // namespace
