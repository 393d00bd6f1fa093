#include "common/ui/Password.h"

#include "common/MerovoMsg.h"
#include "platform/CodePage.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

void SaveRender(QWidget& form, const char* name) {
    QDir().mkpath(QString::fromStdString(BuildDir() + "/renders"));
    form.grab().save(QString::fromStdString(BuildDir() + "/renders/" + name + ".png"));
}

TEST(Password, EmptyStoredPasswordGrantsAccessWithoutADialog) {
    EXPECT_TRUE(TfmPassword::Execute(""));
}

TEST(Password, OnlyTheExactPasswordGrantsAccessAndAWrongOneKeepsTheDialogOpen) {
    TRecordingMessageBoxSink boxes;
    SetApplicationTitle("tillserver");
    TfmPassword form(Ansi("Таен1"));
    form.show();
    EXPECT_EQ(form.windowTitle(), "tillserver");
    EXPECT_EQ(form.Label->text(), "Enter administrator password:");
    EXPECT_EQ(form.ePassword->echoMode(), QLineEdit::Password);
    SaveRender(form, "TfmPassword");

    form.ePassword->setText(QString::fromUtf8("таен1")); // case counts
    form.BitBtnOK->click();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Incorrect Password");
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.ePassword->text().isEmpty());

    form.ePassword->setText(QString::fromUtf8("Таен1"));
    form.BitBtnOK->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST(Password, CancelRefusesAccess) {
    TfmPassword form("x");
    QTimer::singleShot(0, &form, [&] { form.BitBtnCancel->click(); });
    EXPECT_EQ(form.exec(), QDialog::Rejected);
}

TEST(PWCfg, TwoDifferentEntriesChangeNothingAndEqualOnesAreStored) {
    TRecordingMessageBoxSink boxes;
    TfmPWCfg form;
    form.show();
    SaveRender(form, "TfmPWCfg");
    QTest::keyClicks(form.eNewPW, "abcdefghijklmnopqrs");
    EXPECT_EQ(form.eNewPW->text(), "abcdefghijklmnop"); // sixteen at most
    QTest::keyClick(form.eNewPW, Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.eVerify);
    EXPECT_TRUE(boxes.Boxes.empty()); // Enter in an edit presses no button
    QTest::keyClicks(form.eVerify, "abc");
    form.BitBtnOK->click();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Bad verification!");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.focusWidget(), form.eNewPW);

    form.eVerify->setText("abcdefghijklmnop");
    QTest::keyClick(form.eVerify, Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.BitBtnOK);
    QTest::keyClick(form.BitBtnOK, Qt::Key_Return);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.NewPassword(), "abcdefghijklmnop");
}

TEST(PWCfg, EmptyNewPasswordSwitchesProtectionOffAndCancelKeepsTheOld) {
    std::string password = "old";
    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<TfmPWCfg*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        form->BitBtnOK->click();
    });
    EXPECT_TRUE(TfmPWCfg::Execute(password));
    EXPECT_EQ(password, "");

    password = "old";
    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<TfmPWCfg*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        form->eNewPW->setText("new");
        form->eVerify->setText("new");
        form->BitBtnCancel->click();
    });
    EXPECT_FALSE(TfmPWCfg::Execute(password));
    EXPECT_EQ(password, "old");
}

} // namespace
