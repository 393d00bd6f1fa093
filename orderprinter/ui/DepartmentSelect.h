// The served-departments dialog: the rows of table Departments with a check
// mark each (a click in the check column or the space bar toggles it;
// disabled ones never), OK with Ctrl+Enter too. Held Ctrl when it opens
// shows the set password and the last printed order and bill of each
// department, which can then be edited; the dialog is wider then. The
// rules and the database work are TDepartmentChoice's
// (orderprinter/Unprinted.h).
#pragma once

#include "common/ui/Dialog.h"
#include "orderprinter/Unprinted.h"

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TfmDepsSelect : public TDialog {
    Q_OBJECT
public:
    // extras: the password and the marks shown and editable.
    TfmDepsSelect(TDepartmentChoice& choice, const std::string& password, bool extras,
                  QWidget* parent = nullptr);

    // Opens the departments and lets the user choose; on OK the set and the
    // set password take the dialog's values and the result is true. Cancel,
    // a missing connection or an empty table change nothing. extras: none
    // for whether Ctrl is held now.
    static bool Execute(TIBDatabase& db, std::string& password, const TEcrSet& disabled,
                        const std::string& caption, bool several, TEcrSet& departments,
                        const TDepartmentsContext& context, QWidget* parent = nullptr,
                        std::optional<bool> extras = std::nullopt);

    std::string Password() const;
    void ToggleRow(int row);
    // What OK does (the button, Ctrl+Enter): the dialog closes unless the
    // question was cancelled or the database refused.
    void OkClick();

    QTableWidget* dbgDepartments;
    QLabel* lblPassWord;
    QLineEdit* ePassWord;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void reject() override;

private:
    void Fill();
    void Repaint();
    void CellEdited(int row, int column);
    void RowChanged(int row);

    TDepartmentChoice& choice_;
    bool extras_;
    bool filling_ = false;
};
