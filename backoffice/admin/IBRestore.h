// The restore form: the server restores a backup file into the database
// (replacing it), its progress in the memo. The database's connection is
// closed while the server works and opened again afterwards. Run by the
// operator from the menu, or unattended by the closed-periods window into
// its side database.
#pragma once

#include "backoffice/admin/IBServiceForm.h"

class TfmIBRestore : public TfmIBServiceForm {
    Q_OBJECT
public:
    TfmIBRestore(TIBDatabase& db, bool unattended, QWidget* parent = nullptr);

    // The operator's restore, the file edit preset with `file` (a pattern
    // such as ".../Archives/*.GBK" opens the file dialog there): no check of
    // the connection (a database that cannot be opened can be restored) nor
    // of the user (the server refuses what it must). The form's result.
    static int Execute(TIBDatabase& db, const std::string& file, bool canChangeFile, QWidget* parent);
    // The same without the operator: the restore starts at once and the form
    // closes by itself, IDOK after a whole restore, IDCANCEL otherwise.
    static int ExecuteUnattended(TIBDatabase& db, const std::string& file, QWidget* parent);

protected:
    void RunAction() override;
    void Browse() override;
    const char* ShownCaption() const override { return "Възстановяване на базата данни"; }

private:
    // After a whole restore: a database of an earlier generation is brought
    // up to date, or the operator is told that it must be.
    void BringUpToDate();
};
