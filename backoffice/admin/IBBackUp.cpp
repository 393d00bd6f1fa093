#include "backoffice/admin/IBBackUp.h"

#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/WaitCursor.h"
#include "platform/CodePage.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

TfmIBBackUp::TfmIBBackUp(TIBDatabase& db, bool unattended, QWidget* parent)
    : TfmIBServiceForm(db, unattended, "Архивиране на базата данни", "Архивен файл:", "&Архивиране", parent) {
    setObjectName("fmIBBackUp");
    eFile->setObjectName("eBackUp");
    btnAction->setObjectName("btnBackup");
    btnClose->setObjectName("btnClose");
}

int TfmIBBackUp::Execute(TIBDatabase& db, const std::string& file, bool canChangeFile, QWidget* parent) {
    return Run(db, file, canChangeFile, false, parent);
}

int TfmIBBackUp::ExecuteUnattended(TIBDatabase& db, const std::string& file, QWidget* parent) {
    return Run(db, file, false, true, parent);
}

int TfmIBBackUp::Run(TIBDatabase& db, const std::string& file, bool canChangeFile, bool unattended,
                     QWidget* parent) {
    if (!backoffice::CheckConnected(db)) return IDABORT;
    if (!backoffice::IsSysdba(db)) {
        if (!unattended) ShowMsgDlg(Ansi("Не сте администратор на системата!"), mtError, MBB_OK);
        return IDCANCEL;
    }
    TfmIBBackUp form(db, unattended, parent);
    form.SetBackupFile(file);
    form.SetCanChangeFile(canChangeFile);
    return form.exec();
}

void TfmIBBackUp::Browse() {
    const QString name = QFileDialog::getSaveFileName(this, windowTitle(), eFile->text(),
                                                      "Архиви на базата данни (*.GBK *.gbk)");
    if (!name.isEmpty()) eFile->setText(name);
}

std::string TfmIBBackUp::FailureReason(const std::string& file, const std::exception& e) {
    const auto* error = dynamic_cast<const EIBError*>(&e);
    if (!error || !error->HasCode(isc_code_gbak_open_bkup_error)) return ErrorTextForOperator(e);
    // The server writes as a user of its own: what the operator can mend is the folder's rights.
    const std::size_t slash = file.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? file : file.substr(0, slash);
    return Ansi("Сървърът на базата данни не може да пише в папката:\r\n") + folder;
}

bool TfmIBBackUp::ServerOnThisMachine(const TIBService& service) {
    if (service.Protocol == TServiceProtocol::Local) return true;
    const std::string host =
        AnsiUpperCase(service.ServerName.substr(0, service.ServerName.find('/')));
    return host == "LOCALHOST" || host == "127.0.0.1";
}

void TfmIBBackUp::RunAction() {
    if (Running()) return;
    const int failed = Unattended() ? IDCANCEL : 0;
    ClearMemo();
    const std::string file = BackupFile();
    if (!IsBackupFile(file)) {
        ShowMsgDlg(Ansi("Невалиден архивен файл!"), mtError, MBB_OK);
        if (failed) done(failed);
        return;
    }
    TIBBackupService service;
    try {
        TWaitCursor wait;
        service.DatabaseName = backoffice::SetupService(service, db_);
        service.BackupFile = file;
        service.Options = TIBBackupService::boIgnoreLimbo | TIBBackupService::boNonTransportable;
        service.Verbose = true;
        AddLine(Ansi("Започва архивиране на базата данни..."));
        RunService(service);
    } catch (const std::exception& e) {
        // Also a failure long after the start: the file is no backup, and
        // none is left that looks like one where the program can reach it
        // (the server on this machine; a server that is only stopped may
        // still be writing it, into a file no longer named).
        AddLine(e.what());
        if (ServerOnThisMachine(service)) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
        ShowMsgDlg(Ansi("Грешка при архивиране!") + "\r\n" + FailureReason(file, e), mtError, MBB_OK);
        if (failed) done(failed);
        return;
    }
    if (!Unattended()) ShowMsgDlg(Ansi("Успешно архивиране на базата!"), mtInformation, MBB_OK);
    done(IDOK);
}
