#include "backoffice/admin/IBRestore.h"

#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "backoffice/admin/RestoreImpact.h"
#include "common/DbGeneration.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/NumberFloor.h"
#include "common/QtText.h"
#include "common/ui/WaitCursor.h"
#include "platform/CodePage.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QFileInfo>

TfmIBRestore::TfmIBRestore(TIBDatabase& db, bool unattended, QWidget* parent)
    : TfmIBServiceForm(db, unattended, "Възстановяване на базата данни", "Възстановяване от файл:", "&Възстановяване", parent) {
    setObjectName("fmIBRestore");
    eFile->setObjectName("eRestore");
    btnAction->setObjectName("btnRestore");
    btnClose->setObjectName("btnClose");
}

int TfmIBRestore::Execute(TIBDatabase& db, const std::string& file, bool canChangeFile, QWidget* parent) {
    TfmIBRestore form(db, false, parent);
    form.SetBackupFile(file);
    form.SetCanChangeFile(canChangeFile);
    return form.exec();
}

int TfmIBRestore::ExecuteUnattended(TIBDatabase& db, const std::string& file, QWidget* parent) {
    TfmIBRestore form(db, true, parent);
    form.SetBackupFile(file);
    form.SetCanChangeFile(false);
    return form.exec();
}

void TfmIBRestore::Browse() {
    const QFileInfo current(eFile->text());
    const QString name = QFileDialog::getOpenFileName(this, windowTitle(), current.path(),
                                                      "Архиви на базата данни (*.GBK *.gbk)");
    if (!name.isEmpty()) eFile->setText(name);
}

void TfmIBRestore::RunAction() {
    if (Running()) return;
    int result = Unattended() ? IDCANCEL : 0;
    ClearMemo();
    const std::string file = BackupFile();
    if (!IsBackupFile(file)) {
        ShowMsgDlg(Ansi("Невалиден архивен файл!"), mtError, MBB_OK);
        if (result) done(result);
        return;
    }
    TRestoreImpact impact;
    if (!Unattended() && !AskOwner(file, impact)) return;
    bool restored = false;
    {
        TWaitCursor wait;
        try {
            TIBRestoreService service;
            service.DatabaseName = backoffice::SetupService(service, db_);
            service.BackupFile = file;
            service.Options = TIBRestoreService::roReplace | TIBRestoreService::roNoShadow;
            service.Verbose = true;
            AddLine(Ansi("Започва възстановяване на базата данни..."));
            db_.Close();
            RunService(service);
            WriteLog(Ansi("Извършено възстановяване на базата от ") + file);
            restored = true;
            ShowMsgDlg(Ansi("Успешно възстановяване на базата!"), mtInformation, MBB_OK);
            if (Unattended()) result = IDOK;
        } catch (const std::exception& e) {
            // Replace may have dropped the old database already: no success
            // and no log line unless the server finished.
            AddLine(e.what());
            if (IsDatabaseInUse(e))
                ShowMsgDlg(DatabaseInUseText({}), mtError, MBB_OK);
            else
                ShowMsgDlg(Ansi("Грешка при възстановяване!") + "\r\n" + ErrorTextForOperator(e),
                           mtError, MBB_OK);
        }
        try {
            db_.Open();
        } catch (const std::exception&) {
            // A database that cannot be opened stays closed; the caller sees it.
        }
        if (restored && db_.Connected()) {
            if (!Unattended()) KeepNumbers(impact);
            BringUpToDate();
        }
    }
    if (result) done(result);
}

bool TfmIBRestore::AskOwner(const std::string& file, TRestoreImpact& impact) {
    impact.Archive = ArchiveTime(file);
    std::vector<TAttachment> attached;
    try {
        if (!db_.Connected()) db_.Open();
        ReadRestoreImpact(db_, impact);
        attached = OtherAttachments(db_);
    } catch (const std::exception& e) {
        impact.Readable = false;
        impact.Unreadable = e.what();
        WriteLogException("Restore - reading the database being replaced", e);
    }
    if (!attached.empty()) {
        const std::string refusal = DatabaseInUseText(attached);
        AddLine(refusal);
        ShowMsgDlg(refusal, mtError, MBB_OK);
        return false;
    }
    const std::string question = RestoreImpactText(impact);
    AddLine(question);
    return ConfirmDataLoss(question, mtWarning);
}

void TfmIBRestore::KeepNumbers(const TRestoreImpact& impact) {
    try {
        KeepNumbersAfterRestore(db_, impact);
        WriteLog("Restored database: document numbers go on from " +
                 std::to_string(GeneratorValue(db_, kDocNumberGenerator)) +
                 ", card document numbers from " +
                 std::to_string(GeneratorValue(db_, kCardDocNumberGenerator)));
    } catch (const std::exception& e) {
        AddLine(e.what());
        WriteLogException("Restore - keeping the document numbers", e);
    }
}

void TfmIBRestore::BringUpToDate() {
    // An archive of an earlier generation gets this one's definitions, as
    // scripts/run gives them; a current or a later one is left as it is
    // (the version check after the restore refuses a later one).
    const std::int64_t found = backoffice::GetDBVersion(db_, "BACKOFFICE");
    if (found <= 0 || found >= kBackOfficeDbVersion) return;
    try {
        UpgradeDatabase(db_);
        AddLine(Ansi("Базата данни е обновена: версия ") + std::to_string(found) + " -> " +
                std::to_string(backoffice::GetDBVersion(db_, "BACKOFFICE")));
        WriteLog("Restored database brought up to date from version " + std::to_string(found));
    } catch (const std::exception& e) {
        AddLine(e.what());
        WriteLogException("BringUpToDate", e);
        ShowMsgDlg(Ansi("Възстановената база данни е от по-стара версия на системата и не можа да бъде "
                        "обновена!\r\nОбновете я (scripts/run), преди да работите с нея.") +
                       "\r\n" + e.what(),
                   mtError, MBB_OK);
    }
}
