#include "tillserver/ui/Main.h"

#include "common/SelfMsgs.h"
#include "common/ui/Password.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WhenModal.h"
#include "tillserver/EcrServerCore.h"
#include "tillserver/SockServer.h"
#include "tillserver/testing/ServerOnSimulator.h"
#include "tillserver/ui/Access.h"
#include "tillserver/ui/EcrSrvStatus.h"
#include "tillserver/ui/LangSel.h"
#include "tests/support/Render.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The main form of a server on the simulator's line.
class MainForm : public ::testing::Test, protected TServerOnSimulator {
protected:
    void SetUp() override {
        messenger = std::make_unique<TSelfMessenger>(dir.File("tillserver"));
        messenger->Listen();
        form = std::make_unique<TfmMain>(*server, *messenger);
    }
    void TearDown() override { form.reset(); }
    void Click(TMenuItem item) { form->Action(item)->trigger(); }
    void SetPassword(const std::string& pw) {
        config->Record.ServerPassword.Set(pw);
        config->SaveRecord();
    }

    TRecordingMessageBoxSink boxes;
    std::unique_ptr<TSelfMessenger> messenger;
    std::unique_ptr<TfmMain> form;
};

TEST_F(MainForm, TheMenuFollowsTheServersState) {
    QStringList captions;
    for (QAction* a : form->PopupMenu()->actions())
        captions << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(captions.join("|"), "&Access|&Offset|Server &Ports|&Code table|&Search for "
                                  "ECRs|&Test line|-|S&tatus|&Help|-|&Start|E&xit");
    form->Create();
    ASSERT_TRUE(server->Running());
    EXPECT_EQ(form->Action(TMenuItem::StartStop)->text(), "&Stop");
    for (TMenuItem item : {TMenuItem::Access, TMenuItem::Offset, TMenuItem::ServerPorts,
                           TMenuItem::Codetable, TMenuItem::SearchForEcrs, TMenuItem::TestLine})
        EXPECT_FALSE(form->Action(item)->isEnabled());
    EXPECT_TRUE(form->Action(TMenuItem::Status)->isEnabled());
    form->PopupMenu()->adjustSize();
    RenderToPng(*form->PopupMenu(), "TrayMenu");

    Click(TMenuItem::StartStop); // no password: stops at once
    EXPECT_FALSE(server->Running());
    EXPECT_EQ(form->Action(TMenuItem::StartStop)->text(), "&Start");
    EXPECT_TRUE(form->Action(TMenuItem::Access)->isEnabled());
    Click(TMenuItem::StartStop);
    EXPECT_TRUE(server->Running());
}

// A missing serial port is shown in the status window of a running server,
// not in a box that nobody at a booting shop PC answers; a start that fails
// (its TCP port held) is shown and the server stays stopped.
TEST_F(MainForm, AMissingPortIsShownInTheStatusWindowAndAFailedStartInABox) {
    SetIni("[Options]\nPortPath=/dev/no-such-port\n");
    form->Create();
    EXPECT_TRUE(server->Running());
    EXPECT_TRUE(boxes.Boxes.empty());
    form->StatusWindow().UpdateMonitor();
    EXPECT_EQ(form->StatusWindow().lblLine->text().toStdString(),
              "the port /dev/no-such-port is gone: Unable to open port /dev/no-such-port! (No such file or "
              "directory)");
    Click(TMenuItem::StartStop);
    EXPECT_FALSE(server->Running());

    TSockServer other;
    other.LocalPort = 0;
    other.Listen();
    config->Record.TcpPort = other.BoundPort();
    config->SaveRecord();
    Click(TMenuItem::StartStop);
    EXPECT_FALSE(server->Running());
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(form->StatusWindow().lblSettings->text(), "Server STOPPED");
}

TEST_F(MainForm, StoppingAsksForTheServerPassword) {
    SetPassword("pw");
    form->Create();
    WhenModal<TfmPassword>([](TfmPassword& pw) { pw.BitBtnCancel->click(); });
    Click(TMenuItem::StartStop);
    EXPECT_TRUE(server->Running());
    WhenModal<TfmPassword>([](TfmPassword& pw) {
        pw.ePassword->setText("pw");
        pw.BitBtnOK->click();
    });
    Click(TMenuItem::StartStop);
    EXPECT_FALSE(server->Running());
}

TEST_F(MainForm, SettingsDialogsOpenAfterThePasswordAndSaveWhatTheyChange) {
    SetPassword("pw");
    form->Create();
    server->Stop(); // the dialogs open only while the server is stopped
    // Refused password: no dialog.
    WhenModal<TfmPassword>([](TfmPassword& pw) { pw.BitBtnCancel->click(); });
    Click(TMenuItem::Access);
    WhenModal<TfmPassword>([](TfmPassword& pw) {
        pw.ePassword->setText("pw");
        pw.BitBtnOK->click();
        WhenModal<TfmAccess>([](TfmAccess& access) {
            access.eNewPW->setText("new");
            access.eVerify->setText("new");
            access.BitBtnOK->click();
        });
    });
    Click(TMenuItem::Access);
    EXPECT_FALSE(form->DialogOpen());
    // What was saved: the store again, once the program has let it go.
    form.reset();
    server.reset();
    core.reset();
    config.reset();
    TSrvConfig again(dir.File("tillserver"));
    EXPECT_EQ(again.Record.ServerPassword.Get(), "new");
}

TEST_F(MainForm, WithoutAServerPasswordTheCodeTableDialogOpensAtOnce) {
    form->Create();
    Click(TMenuItem::StartStop);
    WhenModal<TfmLangSel>([](TfmLangSel& sel) {
        sel.lbAllLangs->setCurrentRow(6);
        sel.BitBtnOK->click();
    });
    Click(TMenuItem::Codetable);
    EXPECT_EQ(config->CodeTable(), 7);
    EXPECT_EQ(form->StatusWindow().lblLanguage->text(), "Code table: Estonian");
}

TEST_F(MainForm, TheStatusWindowShowsTheServersSettings) {
    form->Create();
    Click(TMenuItem::Status);
    TfmEcrSrvStatus& status = form->StatusWindow();
    EXPECT_TRUE(status.isVisible());
    EXPECT_EQ(status.windowTitle(), "tillserver v1.0.8");
    EXPECT_EQ(status.lblSettings->text().toStdString(),
              "Port: " + sim.PortName() + " Speed: 4800  IP Port: 0");
    EXPECT_EQ(status.lblLanguage->text(), "Code table: Bulgarian");
    status.hide();
}

TEST_F(MainForm, ExitAsksForThePasswordAndTheQuitMessageDoesNot) {
    SetPassword("pw");
    form->Create();
    QSignalSpy closed(form.get(), &TfmMain::Closed);
    WhenModal<TfmPassword>([](TfmPassword& pw) { pw.BitBtnCancel->click(); });
    Click(TMenuItem::Exit);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(server->Running());

    TSelfMessenger second(dir.File("tillserver"));
    second.SetAppIdForTesting(messenger->AppId() + 1);
    ASSERT_TRUE(second.SendSelfMessage(TSelfMessenger::smQuit, "wrong"));
    ASSERT_TRUE(WaitFor([&] { return log.Has("Quit request refused"); }));
    EXPECT_EQ(closed.count(), 0);
    ASSERT_TRUE(second.SendSelfMessage(TSelfMessenger::smQuit, "pw"));
    ASSERT_TRUE(WaitFor([&] { return closed.count() == 1; }));
    EXPECT_FALSE(server->Running());
    EXPECT_TRUE(log.Has("tillserver v1.0.8 closed by user."));
}

} // namespace
