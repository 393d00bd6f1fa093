// Zizediziv's main form rendered offscreen over a running service: the
// splash, the menu and how it follows the service, the password before the
// guarded items with never two password dialogs, the status window and the
// close of the program.
#include "zizediziv/ui/Main.h"

#include "common/ui/ConCfg.h"
#include "common/ui/IbDbInfo.h"
#include "common/ui/Password.h"
#include "common/ui/ServiceStatus.h"
#include "platform/CodePage.h"
#include "tests/support/Render.h"
#include "tests/support/WhenModal.h"
#include "zizediziv/testing/ServiceFixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class ZizedizivMainForm : public TZizedizivFixture {
protected:
    void MakeForm(const std::string& adminPassword = {}) {
        Config({1, 2});
        config->Record.AdminPassword.Set(adminPassword);
        service = std::make_unique<TRecordedZizediziv>(*config);
        service->SetDelays(20, 20, 20);
        form = std::make_unique<TfmZizedizivMain>(*service);
        form->Create("v3.0.3.1");
    }
    void TearDown() override {
        form.reset();
        TZizedizivFixture::TearDown();
    }
    QAction* Item(int command) { return form->Action(command); }
    int PasswordDialogs() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<TfmPassword*>(w) && w->isVisible()) ++n;
        return n;
    }

    std::unique_ptr<TfmZizedizivMain> form;
};

TEST_F(ZizedizivMainForm, TheSplashShowsUntilTheStartAndTheMenuFollowsTheService) {
    MakeForm();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->lblTitle->text(), "Zizediziv");
    EXPECT_EQ(form->lblLoading->text(), QString::fromUtf8("Зареждане..."));
    EXPECT_EQ(form->lblVersion->text(), "Zizediziv v3.0.3");
    RenderToPng(*form, "ZizedizivSplash");

    QStringList captions;
    for (QAction* a : form->PopupMenu()->actions())
        captions << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(captions.join("|"), QString::fromUtf8("Па&рола|Касов с&ървър|Касови &апарати|Касови &бележки|-|&Език|-|"
                                                    "Стат&ус|&Помощ|-|&Старт|И&зход"));
    for (QAction* a : form->PopupMenu()->actions())
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();

    ASSERT_TRUE(WaitRunning());
    EXPECT_TRUE(WaitFor([&] { return !form->isVisible(); }));
    EXPECT_EQ(Item(scStartStop)->text(), QString::fromUtf8("&Стоп"));
    for (int command : {int(scPassword), int(scServer), int(TZizediziv::cmEcrs), int(TZizediziv::cmReceipts), int(scLanguage)})
        EXPECT_FALSE(Item(command)->isEnabled()) << command;
    for (int command : {int(scStatus), int(scHelp), int(scStartStop), int(scExit)})
        EXPECT_TRUE(Item(command)->isEnabled()) << command;
    RenderToPng(*form->PopupMenu(), "ZizedizivTrayMenu");

    // No password set: the stop asks nothing.
    Item(scStartStop)->trigger();
    EXPECT_EQ(service->Stops, std::vector<int>{7});
    EXPECT_EQ(Item(scStartStop)->text(), QString::fromUtf8("&Старт"));
    EXPECT_TRUE(Item(scServer)->isEnabled());
}

TEST_F(ZizedizivMainForm, AGuardedItemAsksThePasswordAndNeverOpensASecondDialog) {
    MakeForm("pw");
    ASSERT_TRUE(WaitRunning());
    service->Stop(7);

    // A second guarded click while the password dialog is open brings it
    // up and opens nothing else; Cancel leaves the settings alone.
    int seen = -1;
    WhenModal<TfmPassword>([&](TfmPassword& pw) {
        Item(TZizediziv::cmEcrs)->trigger();
        Item(scExit)->trigger();
        seen = PasswordDialogs();
        pw.BitBtnCancel->click();
    });
    Item(scServer)->trigger();
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(form->PasswordOpen());
    EXPECT_EQ(service->Stops.size(), 1u); // the exit click did nothing

    // The right password opens the server dialog; OK saves what it holds.
    WhenModal<TfmPassword>([&](TfmPassword& pw) {
        pw.ePassword->setText("pw");
        WhenModal<TfmConCfg>([](TfmConCfg& cfg) {
            cfg.eIP->setText("10.1.2.3");
            cfg.ePort->setText("5001");
            cfg.BitBtnOK->click();
        });
        pw.BitBtnOK->click();
    });
    Item(scServer)->trigger();
    EXPECT_EQ(config->Record.ServerHost.Get(), "10.1.2.3");
    EXPECT_EQ(config->Record.ServerPort, 5001);
}

TEST_F(ZizedizivMainForm, TheStatusWindowShowsTheServiceInColourAndItsDatabase) {
    MakeForm();
    ASSERT_TRUE(WaitRunning());
    Item(scStatus)->trigger();
    TfmServiceStatus& status = form->StatusWindow();
    ASSERT_TRUE(status.isVisible());
    EXPECT_EQ(status.windowTitle(), "Zizediziv v3.0.3");
    EXPECT_EQ(status.Field("eState")->text(), QString::fromUtf8("СТАРТИРАН"));
    EXPECT_EQ(status.Field("eIzbrani")->text(), "1, 2");
    EXPECT_EQ(status.Field("eDBVersion")->text(), "3004");
    EXPECT_EQ(status.Field("eState")->palette().color(QPalette::Base), QColor(0x00, 0x80, 0x00));
    EXPECT_TRUE(status.btnDBInfo->isEnabled());
    RenderToPng(status, "ZizedizivStatus");

    status.btnDBInfo->click();
    ASSERT_NE(status.DbInfo(), nullptr);
    EXPECT_TRUE(status.DbInfo()->isVisible());
    EXPECT_EQ(status.DbInfo()->eDB->text().toStdString(), SharedTestDatabase().Path());

    // A stop shows at once in the open window; closing it closes the information too.
    service->Stop(7);
    EXPECT_EQ(status.Field("eState")->text(), QString::fromUtf8("СПРЯН"));
    EXPECT_EQ(status.Field("eState")->palette().color(QPalette::Base), QColor(0xFF, 0x00, 0x00));
    EXPECT_FALSE(status.btnDBInfo->isEnabled());
    status.close();
    EXPECT_FALSE(status.DbInfo()->isVisible());
}

TEST_F(ZizedizivMainForm, TheExitAsksThePasswordThenStopsAndCloses) {
    MakeForm("pw");
    ASSERT_TRUE(WaitRunning());
    QSignalSpy closed(form.get(), &TfmServiceMain::Closed);
    WhenModal<TfmPassword>([](TfmPassword& pw) { pw.BitBtnCancel->click(); });
    Item(scExit)->trigger();
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(service->Running());

    WhenModal<TfmPassword>([](TfmPassword& pw) {
        pw.ePassword->setText("pw");
        pw.BitBtnOK->click();
    });
    Item(scExit)->trigger();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(service->Stops, std::vector<int>{7});
    EXPECT_TRUE(WaitFor([&] { return Holder(1) == 0 && Holder(2) == 0; }));
}

} // namespace
