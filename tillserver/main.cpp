// tillserver: the ECR server. It owns the serial line to the registers,
// polls them and serves them to the client programs over TCP; it runs from
// the tray, or headless where there is no display.
#include "tillserver/ui/Main.h"
#include "common/CodeStru.h"
#include "common/FileVersion.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/SelfMsgs.h"
#include "common/StopSignals.h"
#include "common/ui/Application.h"
#include "common/ui/Headless.h"
#include "common/ui/MessageBoxQt.h"
#include "platform/ModulePath.h"
#include "tillserver/EcrServerCore.h"
#include "tillserver/Program.h"
#include "tillserver/SrvConfig.h"
#include "tillserver/TillServer.h"

#include <iostream>

int main(int argc, char** argv) {
    ChooseHeadlessPlatform();
    TApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ParamList.ReadCommandLine(argc, argv);
    OpenLog();

    // The settings store is the single-instance lock.
    TSrvConfig config(ProgramModulePath());
    TSelfMessenger messenger;
    std::string password;
    if (QuitSwitch(ParamList, password, std::cin)) {
        messenger.SendSelfMessage(TSelfMessenger::smQuit, password);
        return 0;
    }
    if (!config.Opened()) return EndWithoutStore(config.Store());
    messenger.Listen();
    SetFormatSettings();
    // Headless, boxes go to standard error: no one could answer them.
    if (!HeadlessPlatform()) InstallQtMessageBoxes();

    TEcrServerCore core(config.Record, [&config] { config.SaveRecord(); });
    core.SetRaisePriority(true);
    TTillServer server(config, core, ProgramVersionStr());
    TfmMain fmMain(server, messenger);
    QObject::connect(&fmMain, &TfmMain::Closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    TStopSignals stopSignals([&](int) {
        server.AcceptQuit();
        fmMain.CloseForm();
    });
    fmMain.Create();
    return app.exec();
}
