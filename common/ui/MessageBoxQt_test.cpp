#include "common/ui/MessageBoxQt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Presses the button of the given role on the box that is showing.
void PressWhenShown(QMessageBox::StandardButton which) {
    QTimer::singleShot(0, [which] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box->button(which)->click();
    });
}

TEST(MessageBoxQt, ShowsTextCaptionIconAndAnswersWithThePressedButton) {
    TQtMessageBoxSink sink;
    QString seenText, seenCaption;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seenText = box->text();
        seenCaption = box->windowTitle();
        seenIcon = box->icon();
        box->button(QMessageBox::No)->click();
    });
    int answer = sink.Show({nullptr, "Спиране?", "Сървър", MB_YESNO | MB_ICONQUESTION});
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(seenText, QString::fromUtf8("Спиране?"));
    EXPECT_EQ(seenCaption, QString::fromUtf8("Сървър"));
    EXPECT_EQ(seenIcon, QMessageBox::Question);

    PressWhenShown(QMessageBox::Retry);
    EXPECT_EQ(sink.Show({nullptr, "x", "y", MB_RETRYCANCEL | MB_ICONERROR}), IDRETRY);
}

TEST(MessageBoxQt, AButtonSetShowsExactlyItsButtons) {
    TQtMessageBoxSink sink;
    QStringList shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons()) shown << QString::number(box->standardButton(b));
        box->button(QMessageBox::Ignore)->click();
    });
    TMessageBoxRequest request{nullptr, "Версия?", "backoffice", MB_ICONERROR};
    request.Buttons = MBB_ABORT | MBB_IGNORE;
    EXPECT_EQ(sink.Show(request), IDIGNORE);
    EXPECT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.contains(QString::number(QMessageBox::Abort)));
    EXPECT_TRUE(shown.contains(QString::number(QMessageBox::Ignore)));
    // Without a sink the box takes its first button: Abort, the safe one here.
    EXPECT_EQ(FirstButtonAnswer(request), IDABORT);
}

} // namespace
