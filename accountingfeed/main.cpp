// accountingfeed: the sales export. It exports the sales posted in the
// database into the export file on every new document, on a timer or on
// demand, from the tray; with DOANDCLOSE it runs one export headless for a
// scheduler and ends with exit status 0 only when that export succeeded.
#include "accountingfeed/ui/Main.h"
#include "accountingfeed/AccountingFeed.h"
#include "accountingfeed/FeedSettings.h"
#include "accountingfeed/PrmProc.h"
#include "common/LanguageModules.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/StopSignals.h"
#include "common/ui/Application.h"
#include "common/ui/Headless.h"
#include "common/ui/LogInDlg.h"
#include "common/ui/MessageBoxQt.h"
#include "dbf/DbfError.h"
#include "platform/DateTime.h"
#include "platform/ModulePath.h"

#include <cstdlib>

int main(int argc, char** argv) {
    FeedSwitches().ReadCommandLine(argc, argv);
    const bool batch = IsSwitch("DOANDCLOSE");
    // The one-shot run never shows a window; without a display neither does the tray program.
    if (batch)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    else
        ChooseHeadlessPlatform();
    TApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SetProgramLogVariant(TLogVariant::Older);
    OpenLog();
    SetApplicationTitle(TAccountingFeed::kTitle);
    SetFormatSettings("dd.mm.yy");
    FormatSettings().ShortDayNames = {};
    DbfMessagesToLog();

    // The settings store is the single-instance lock.
    TFeedConfig config(ProgramModulePath());
    if (!config.Opened()) {
        if (!config.Store().HeldByAnotherCopy()) return EndWithoutStore(config.Store());
        if (!batch) return 0;
        WriteLog("Another copy of the program holds " + config.StoreFileName() + "; no export");
        return 1;
    }
    config.LoadRecord();
    TAccountingFeed feed(config, ProgramModulePath());
    if (batch) {
        feed.SetBatch(true);
        return feed.ExportOnce();
    }

    // Headless, boxes go to standard error and logins are not asked: no one could answer.
    if (!HeadlessPlatform()) {
        InstallQtMessageBoxes();
        InstallQtLogInDialog();
    }
    ProgramLanguages().LoadAtStart();
    TfmMain fmMain(feed);
    QObject::connect(&feed, &TAccountingFeed::TerminateRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    TStopSignals stopSignals([&](int) {
        feed.SessionEnding();
        QCoreApplication::quit();
    });
    fmMain.Create(IsSwitch("STOPPED"));
    return app.exec();
}
