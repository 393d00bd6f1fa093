// What the backup and the restore form share: the memo of the server's
// progress lines (a line equal to the one before it is shown once), the
// database's particulars in the embedded information form, the file edit
// with its browse button, the action and close buttons, and the run of a
// service on the server while the form stays responsive. Each form is run
// by the operator or unattended by another form: unattended, the action
// starts by itself once the form is shown and the form closes by itself.
#pragma once

#include "common/ui/Dialog.h"
#include "platform/IBServices.h"

#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TfmBoDBInfo;
class TIBDatabase;

class TfmIBServiceForm : public TDialog {
    Q_OBJECT
public:
    // The file of the backup (written or read on the server).
    std::string BackupFile() const;
    void SetBackupFile(const std::string& file);
    // False: the file edit and its browse button are read-only.
    bool CanChangeFile() const { return canChangeFile_; }
    void SetCanChangeFile(bool on);
    bool Unattended() const { return unattended_; }
    bool Running() const { return running_; }
    // The memo's lines.
    QStringList MemoLines() const;

    QPlainTextEdit* Memo;
    QWidget* pnlDBInfo;
    TfmBoDBInfo* DBInfo;
    QLabel* lFile;
    QLineEdit* eFile;
    QToolButton* btnBrowse;
    QPushButton* btnAction;
    QPushButton* btnClose;

    // Escape and the close button: nothing while the server works.
    void reject() override;

protected:
    TfmIBServiceForm(TIBDatabase& db, bool unattended, const char* caption, const char* fileLabel,
                     const char* actionText, QWidget* parent);

    // The action of the button (and of the unattended start).
    virtual void RunAction() = 0;
    // The file dialog of the browse button.
    virtual void Browse() = 0;
    // The caption while shown, before " - " and the application title.
    virtual const char* ShownCaption() const = 0;

    void showEvent(QShowEvent* e) override;

    void AddLine(const std::string& line);
    void ClearMemo();
    // Runs the service (set up with SetupService) on the server, its lines
    // to the memo as they come. Raises what the service raised.
    void RunService(TIBService& service);
    // Whether the file is a backup: ".GBK" in any case.
    static bool IsBackupFile(const std::string& file);

    TIBDatabase& db_;

private:
    bool unattended_;
    bool canChangeFile_ = true;
    bool running_ = false;
    bool started_ = false;
    std::string lastLine_;
};
