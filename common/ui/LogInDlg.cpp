#include "common/ui/LogInDlg.h"

#include "common/QtText.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Upper-cases what is typed, as the user name and role edits do.
void UpperCaseEdit(QLineEdit* edit) {
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        int pos = edit->cursorPosition();
        edit->setText(text.toUpper());
        edit->setCursorPosition(pos);
    });
}

} // namespace

TfmLogInDlg::TfmLogInDlg(const TLogInPrompt& prompt, QWidget* parent) : QDialog(parent) {
    setObjectName("fmLogInDlg");
    setWindowTitle(ToQString(prompt.Caption));
    setModal(true);

    panel_ = new QFrame(this);
    panel_->setFrameShape(QFrame::StyledPanel);
    auto* form = new QFormLayout(panel_);
    DatabaseName = new QLabel(ToQString(prompt.DatabaseName), panel_);
    DatabaseName->setObjectName("DatabaseName");
    UserName = new QLineEdit(ToQString(prompt.UserName), panel_);
    UserName->setObjectName("UserName");
    UserName->setMaxLength(static_cast<int>(kLogInNameLength));
    UserName->setEnabled(prompt.UserNameEnabled);
    UpperCaseEdit(UserName);
    Password = new QLineEdit(panel_);
    Password->setObjectName("Password");
    Password->setEchoMode(QLineEdit::Password);
    Password->setMaxLength(static_cast<int>(kLogInNameLength));
    eRole = new QLineEdit(ToQString(prompt.Role), panel_);
    eRole->setObjectName("eRole");
    UpperCaseEdit(eRole);
    form->addRow(QString::fromUtf8("Database:"), DatabaseName);
    form->addRow(QString::fromUtf8("User Name:"), UserName);
    form->addRow(QString::fromUtf8("Password:"), Password);
    form->addRow(QString::fromUtf8("Role:"), eRole);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel_);
    layout->addWidget(buttons);
    setFixedWidth(360);

    (prompt.FocusPassword ? Password : UserName)->setFocus();
}

void TfmLogInDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A connect string wider than the panel is cut to end 5 pixels inside it.
    int room = panel_->width() - DatabaseName->x() - 5;
    if (DatabaseName->sizeHint().width() > room) {
        DatabaseName->setMaximumWidth(room);
        DatabaseName->setText(DatabaseName->fontMetrics().elidedText(DatabaseName->text(), Qt::ElideMiddle, room));
    }
}

void TfmLogInDlg::ReadInto(TLogInPrompt& prompt) const {
    prompt.UserName = FromQString(UserName->text());
    prompt.Password = FromQString(Password->text());
    prompt.Role = FromQString(eRole->text());
}

void InstallQtLogInDialog() {
    SetLogInDialogHandler([](TLogInPrompt& prompt) {
        TfmLogInDlg dialog(prompt);
        if (dialog.exec() != QDialog::Accepted) return false;
        dialog.ReadInto(prompt);
        return true;
    });
}
