#include "common/ui/LogInDlg.h"

#include "common/MerovoMsg.h"
#include "platform/CodePage.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(LogInDlg, ShowsThePromptAndRendersOffscreen) {
    SetApplicationTitle("receiptrelay");
    TLogInPrompt prompt = MakeLogInPrompt("LocalHost:/var/lib/firebird/3.0/data/merovo/a-rather-long-folder-name/"
                                          "MEROVO.FDB",
                                          "sysdba", "", true, true);
    TfmLogInDlg dlg(prompt);
    dlg.show();
    QApplication::processEvents();
    EXPECT_EQ(dlg.windowTitle(), "receiptrelay - Database Login");
    EXPECT_FALSE(dlg.UserName->isEnabled());
    EXPECT_EQ(dlg.UserName->text(), "SYSDBA");
    EXPECT_EQ(dlg.Password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg.Password->maxLength(), 31);
    EXPECT_TRUE(dlg.Password->text().isEmpty());
    EXPECT_EQ(dlg.focusWidget(), dlg.Password);
    // The long connect string ends inside its panel.
    EXPECT_LE(dlg.DatabaseName->geometry().right(), dlg.DatabaseName->parentWidget()->width() - 5);

    emit dlg.eRole->textEdited(QString::fromUtf8("касиер"));
    TLogInPrompt typed;
    dlg.ReadInto(typed);
    EXPECT_EQ(typed.Role, Ansi("КАСИЕР"));

    QDir().mkpath(QString::fromStdString(BuildDir() + "/renders"));
    EXPECT_TRUE(dlg.grab().save(QString::fromStdString(BuildDir() + "/renders/LogInDlg.png")));
    SetApplicationTitle("");
}

TEST(LogInDlg, OkHandsTheTypedLoginBack) {
    InstallQtLogInDialog();
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        auto* user = dlg->findChild<QLineEdit*>("UserName");
        auto* password = dlg->findChild<QLineEdit*>("Password");
        EXPECT_EQ(dlg->focusWidget(), user); // no name given
        user->setText("clerk");
        password->setText("secret");
        dlg->accept();
    });
    std::string user, role, password = "old";
    EXPECT_TRUE(LogInDialog("LocalHost:/x.fdb", user, role, password));
    EXPECT_EQ(user, "CLERK");
    EXPECT_EQ(password, "secret");
    EXPECT_EQ(role, "");

    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_FALSE(LogInDialogEx("LocalHost:/x.fdb", user, role, password, true));
    EXPECT_EQ(user, "CLERK"); // Cancel changes nothing
    SetLogInDialogHandler(nullptr);
}

} // namespace
