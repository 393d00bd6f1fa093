// Importer: loads the item list or the barcodes from a file into the
// database and writes them back to a file, from its window or, with the
// switches IMPORT and EXPORT, once from the command line without one.
#include "importer/ui/Main.h"
#include "common/FileVersion.h"
#include "common/LanguageModules.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/PrmProc.h"
#include "common/ui/Application.h"
#include "common/ui/LogInDlg.h"
#include "common/ui/MessageBoxQt.h"
#include "dbf/DbfError.h"
#include "importer/Importer.h"
#include "platform/ModulePath.h"

#include <QCoreApplication>
#include <QStyle>

namespace {

// A run for a scheduler: no window, no box, no login prompt; the log says
// what failed and the exit code that it failed.
int RunBatch(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TImporter importer(ProgramModulePath(), ProgramVersionStr(), ParamList);
    if (!importer.Opened()) {
        if (!importer.Store().HeldByAnotherCopy()) return EndWithoutStore(importer.Store());
        WriteLog("Importer: another copy holds " + ProgramModulePath() + ".STG; nothing was run.");
        return 1;
    }
    DbfMessagesToLog();
    importer.Create();
    return importer.RunBatch();
}

} // namespace

int main(int argc, char** argv) {
    ParamList.ReadCommandLine(argc, argv);
    OpenLog();
    SetFormatSettings();
    if (IsBatchRun(ParamList)) return RunBatch(argc, argv);

    TApplication app(argc, argv);
    TImporter importer(ProgramModulePath(), ProgramVersionStr(), ParamList);
    if (!importer.Opened()) return importer.Store().HeldByAnotherCopy() ? 0 : EndWithoutStore(importer.Store());
    InstallQtMessageBoxes();
    InstallQtLogInDialog();
    ProgramLanguages().LoadAtStart();
    QApplication::setWindowIcon(app.style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    TfmMain fmMain(importer);
    fmMain.show();
    return app.exec();
}
