// The database login dialog (fmLogInDlg): the connect string, user name,
// password (masked) and role. What it starts with and what OK hands back is
// decided by common/LogInDialog.h; this form only shows it.
#pragma once

#include "common/LogInDialog.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QFrame;

class TfmLogInDlg : public QDialog {
public:
    explicit TfmLogInDlg(const TLogInPrompt& prompt, QWidget* parent = nullptr);

    // The texts as typed, for AcceptLogIn.
    void ReadInto(TLogInPrompt& prompt) const;

    QLabel* DatabaseName;
    QLineEdit* UserName;
    QLineEdit* Password;
    QLineEdit* eRole;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QFrame* panel_;
};

// Installs the form as the program's login dialog.
void InstallQtLogInDialog();
