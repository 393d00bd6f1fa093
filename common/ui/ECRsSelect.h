// The ECR selection dialog over table Kasi: a check mark per ECR, toggled by a
// click in the check column or the space bar; the set password field is shown
// only while Ctrl is held when the dialog opens.
#pragma once

#include "common/ECRsSel.h"
#include "common/ui/Dialog.h"

#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TIBDatabase;

class TfmECRsSelect : public TDialog {
    Q_OBJECT
public:
    TfmECRsSelect(std::unique_ptr<TEcrSelection> selection, const std::string& password, bool showPassword,
                  QWidget* parent = nullptr);

    // Lists the ECRs of the database and lets the user choose. On OK the
    // chosen set and the password take the dialog's values and the result is
    // true; Cancel, an empty table or a missing connection change nothing.
    static bool Execute(TIBDatabase& db, std::string& password, const TEcrSet& excluded,
                        const std::string& caption, bool several, TEcrSet& chosen, QWidget* parent = nullptr);

    const TEcrSelection& Selection() const { return *selection_; }
    std::string Password() const;
    void ToggleRow(int row);

    QTableWidget* dbgKasi;
    QLabel* lblPassWord;
    QLineEdit* ePassWord;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Repaint();
    void RetranslateUi();
    std::unique_ptr<TEcrSelection> selection_;
};
