#include "common/ui/ServiceProgram.h"

#include "common/CodeStru.h"
#include "common/FileVersion.h"
#include "common/LanguageModules.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/PrmProc.h"
#include "common/StopSignals.h"
#include "common/ui/Application.h"
#include "common/ui/Headless.h"
#include "common/ui/LogInDlg.h"
#include "common/ui/MessageBoxQt.h"
#include "common/ui/ServiceMain.h"

TServiceProgram::TServiceProgram(int& argc, char** argv) {
    ChooseHeadlessPlatform();
    app_ = std::make_unique<TApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    headless_ = HeadlessPlatform();
    ParamList.ReadCommandLine(argc, argv);
    OpenLog();
    ProgramLanguages().LoadAtStart();
}

TServiceProgram::~TServiceProgram() {
    CloseLog();
}

int TServiceProgram::Run(TfmServiceMain& form) {
    SetFormatSettings();
    if (!headless_) {
        InstallQtMessageBoxes();
        InstallQtLogInDialog();
    }
    QObject::connect(&form, &TfmServiceMain::Closed, app_.get(), &QCoreApplication::quit, Qt::QueuedConnection);
    // Headless no one can choose Start: what went away is waited for.
    form.Service().SetRestartsByItself(headless_);
    TStopSignals stopSignals([&form](int) { form.CloseForm(false); });
    form.Create(ProgramVersionStr());
    return app_->exec();
}
