// The backup form: the server backs the connected database up into a file
// on its own disk, its progress in the memo. Run by the operator from the
// menu, or unattended by the period closing, which relies on the result: OK
// only when the server finished the backup without an error.
#pragma once

#include "backoffice/admin/IBServiceForm.h"

class TfmIBBackUp : public TfmIBServiceForm {
    Q_OBJECT
public:
    TfmIBBackUp(TIBDatabase& db, bool unattended, QWidget* parent = nullptr);

    // The operator's backup into the file (which may not be changed when
    // canChangeFile is false): not connected, the error "Няма връзка с база
    // данни:" and IDABORT; not SYSDBA, "Не сте администратор на системата!"
    // and IDCANCEL; else the form's result (IDOK after a backup).
    static int Execute(TIBDatabase& db, const std::string& file, bool canChangeFile, QWidget* parent);
    // The same without the operator: the backup starts at once and the form
    // closes by itself, IDOK after a whole backup, IDCANCEL otherwise (the
    // administrator check gives no message here).
    static int ExecuteUnattended(TIBDatabase& db, const std::string& file, QWidget* parent);

protected:
    void RunAction() override;
    void Browse() override;
    const char* ShownCaption() const override { return "Архивиране на базата данни"; }

private:
    // What the failure message says after "Грешка при архивиране!": the
    // program's words for the error (the server's text where it has none),
    // or, when the server could not open the file, that it cannot write into
    // the file's folder, naming the folder.
    static std::string FailureReason(const std::string& file, const std::exception& e);
    // The service's server runs here: its files are this machine's files.
    static bool ServerOnThisMachine(const TIBService& service);
    static int Run(TIBDatabase& db, const std::string& file, bool canChangeFile, bool unattended, QWidget* parent);
};
