// The server's users and their roles in this database, for SYSDBA: the
// list (refresh, add, edit, delete) and the add/change form with the roles
// granted. Every change runs as SQL on the connected database
// (backoffice/DBUsers.h); a refused change shows the server's message and
// leaves the form open with nothing changed.
#pragma once

#include "backoffice/admin/DBUsers.h"
#include "common/ui/Dialog.h"
#include "common/ui/db/DataSetModel.h"
#include "platform/IBDataSet.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class TDBGrid;
class TDBNavigator;

class TfmUsrAddChng : public TDialog {
    Q_OBJECT
public:
    explicit TfmUsrAddChng(TIBDatabase& db, QWidget* parent = nullptr);

    // Each returns the form's result (Accepted after a change that worked).
    int RunAdd();
    int RunChange(const std::string& userName);

    // The SYSDBA password: set by the list, the new one after SYSDBA's own
    // password was changed here.
    void SetPassword(const std::string& password) { sysdbaPassword_ = password; }
    const std::string& Password() const { return sysdbaPassword_; }
    // How the statements run (TUserAdmin::Execute); tests put theirs here.
    std::function<void(TIBTransaction&, const std::string&)> ExecuteStatement;

    void btnSelectClick();
    void btnRemoveClick();
    void btnOKClick();

    QLineEdit *eUser, *eFirst, *eMiddle, *eLast, *ePW, *eConfirm;
    QListWidget *lbAvRoles, *lbSelRoles;
    QPushButton *btnSelect, *btnRemove, *btnOK, *btnCancel;
    TIBTransaction Trn;

protected:
    void showEvent(QShowEvent* e) override;

private:
    int Run(bool adding);
    void FillRoles();
    static void MoveSelected(QListWidget* from, QListWidget* to);

    TIBDatabase& db_;
    bool adding_ = true;
    std::string sysdbaPassword_;
    std::vector<std::string> grantedBefore_;
};

class TfmIBUsers : public TDialog {
    Q_OBJECT
public:
    TfmIBUsers(TIBDatabase& db, QWidget* parent = nullptr);

    // Not connected: "Няма връзка с база данни:"; not SYSDBA: "Only user
    // SYSDBA can perform this operation!"; else the list, modal.
    static void Execute(TIBDatabase& db, const std::string& server, int protocol, const std::string& user,
                        const std::string& password, const std::string& path, QWidget* parent);

    void FillList();
    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();

    // The users as the list shows them: "NAME full name" per row.
    std::vector<std::string> Listed() const;

    TDataSet mdUsers;
    TDataSetModel Model;
    TDBGrid* DBGrid1;
    TDBNavigator* DBNavigator1;
    QPushButton *btnRefresh, *btnAdd, *btnEdit, *btnDelete, *btnPrint, *btnClose;
    std::unique_ptr<TfmUsrAddChng> fmUsrAddChng;

    std::string SysdbaPassword;

private:
    TIBDatabase& db_;
};
