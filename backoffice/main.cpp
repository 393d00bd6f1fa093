// backoffice: the administration program. One copy runs; it logs into the
// database, checks its version and offers every function of the program
// from its main window.
#include "backoffice/BackOffice.h"
#include "backoffice/BoMsg.h"
#include "backoffice/ui/FormEntries.h"
#include "backoffice/ui/Main.h"
#include "common/LanguageModules.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/SelfMsgs.h"
#include "common/ui/Application.h"
#include "common/ui/LogInDlg.h"
#include "common/ui/MessageBoxQt.h"
#include "platform/ModulePath.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    SetProgramLogVariant(TLogVariant::Older);
    OpenLog();

    // The settings store is the single-instance lock.
    TBackOffice core(ProgramModulePath());
    TSelfMessenger messenger;
    if (!core.Opened()) {
        if (!core.Store().HeldByAnotherCopy()) return EndWithoutStore(core.Store());
        messenger.SendSelfMessage(TSelfMessenger::smRestore, "");
        return 0;
    }
    messenger.Listen();
    SetApplicationTitle(kBackOfficeTitle);
    QApplication::setApplicationName(QString::fromStdString(kBackOfficeTitle));
    SetBoFormatSettings();
    InstallQtMessageBoxes();
    InstallQtLogInDialog();
    ProgramLanguages().LoadAtStart();

    TfmMain fmMain(core, messenger, BackOfficeForms());
    QObject::connect(&fmMain, &TfmMain::Quit, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (!fmMain.Create()) return 0;
    fmMain.show();
    return app.exec();
}
