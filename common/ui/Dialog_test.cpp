// Enter in the programs' dialogs, offscreen: a focused button is pressed,
// else the default button, unless the control with the focus takes Enter.
// And the tests' answering of modal dialogs, which every widget test leans on.
#include "common/ui/Dialog.h"

#include "tests/support/WhenModal.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

struct TEnterDialog : TDialog {
    TEnterDialog() {
        auto* layout = new QVBoxLayout(this);
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(memo),
                           static_cast<QWidget*>(ok), static_cast<QWidget*>(other)})
            layout->addWidget(w);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, [this] { pressed = "ok"; });
        connect(other, &QPushButton::clicked, this, [this] { pressed = "other"; });
    }
    QLineEdit* edit = new QLineEdit(this);
    QPlainTextEdit* memo = new QPlainTextEdit(this);
    QPushButton* ok = new QPushButton("OK", this);
    QPushButton* other = new QPushButton("Other", this);
    std::string pressed = "none";
};

TEST(DialogEnter, PressesTheFocusedButtonElseTheDefaultOneUnlessTheControlTakesIt) {
    enum TFocus { Edit, Memo, Other };
    struct TRow {
        const char* name;
        TFocus focus;
        Qt::Key key;
        bool okEnabled;
        const char* pressed;
    } rows[] = {
        {"edit, Return", Edit, Qt::Key_Return, true, "ok"},
        {"edit, keypad Enter", Edit, Qt::Key_Enter, true, "ok"},
        {"focused button", Other, Qt::Key_Return, true, "other"},
        {"multi-line edit keeps it", Memo, Qt::Key_Return, true, "none"},
        {"default disabled", Edit, Qt::Key_Return, false, "none"},
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.name);
        TEnterDialog d;
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        d.ok->setEnabled(r.okEnabled);
        QWidget* focus = r.focus == Edit   ? static_cast<QWidget*>(d.edit)
                         : r.focus == Memo ? static_cast<QWidget*>(d.memo)
                                           : static_cast<QWidget*>(d.other);
        focus->setFocus();
        QTest::keyClick(focus, r.key, r.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(d.pressed, r.pressed);
        EXPECT_EQ(d.DefaultButton(), r.okEnabled ? d.ok : nullptr);
    }
}

// A dialog that takes no answer, as a file dialog that is told a folder.
struct TStubbornDialog : QDialog {
    void accept() override {}
};

void AnswerAStubbornDialog() {
    WhenModal<TStubbornDialog>([](TStubbornDialog& d) { d.accept(); });
    TStubbornDialog d;
    d.exec();
}

TEST(WhenModal, ADialogLeftOpenByItsAnswerFailsTheTestAndIsClosed) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NONFATAL_FAILURE(AnswerAStubbornDialog(), "stayed open after its answer");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
