// Answering a modal dialog in a widget test: the test arms WhenModal, then
// does what opens the dialog (exec() blocks until the callback closes it).
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// A dialog that `act` answered and that is still open ten seconds later (an
// answer it did not take, or a message it opened on top) fails the test and
// is rejected, with every dialog above it, so that exec() returns.
inline void ExpectClosedAfterAnswer(QPointer<QWidget> answered, std::chrono::steady_clock::time_point deadline) {
    QTimer::singleShot(50, [answered, deadline] {
        if (!answered || !answered->isVisible()) return;
        if (std::chrono::steady_clock::now() < deadline) return ExpectClosedAfterAnswer(answered, deadline);
        ADD_FAILURE() << "the " << answered->metaObject()->className() << " stayed open after its answer";
        for (int k = 0; k < 10; ++k) {
            auto* top = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!top) break;
            top->reject();
            if (top == answered) break;
        }
        if (auto* dialog = qobject_cast<QDialog*>(answered.data()); dialog && dialog->isVisible()) dialog->reject();
    });
}

// Runs `act` on the next modal dialog of that kind once it is open. A dialog
// that is not open within 30 seconds (a loaded machine can take seconds to
// get there) fails the test, and is rejected when it opens after all, so
// that the test ends instead of waiting in exec() for ever; so does one that
// stays open after `act` (ExpectClosedAfterAnswer).
// An answer armed by one test never acts in a later one: a dialog of that
// kind that the earlier test never opened is no business of the next.
template <typename TForm>
void WhenModal(std::function<void(TForm&)> act,
               std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() +
                                                                std::chrono::seconds(30),
               const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
    QTimer::singleShot(10, [act, deadline, test] {
        if (::testing::UnitTest::GetInstance()->current_test_info() != test) return;
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* form = dynamic_cast<TForm*>(modal); form && form->isVisible()) {
            if (std::chrono::steady_clock::now() < deadline) {
                QPointer<QWidget> answered(form);
                act(*form);
                ExpectClosedAfterAnswer(answered, std::chrono::steady_clock::now() + std::chrono::seconds(10));
            } else {
                ADD_FAILURE() << "the dialog opened only after 30 seconds";
                if (auto* dialog = dynamic_cast<QDialog*>(modal)) dialog->reject();
            }
            return;
        }
        if (deadline - std::chrono::steady_clock::now() < -std::chrono::seconds(60)) {
            ADD_FAILURE() << "the dialog did not open";
            if (auto* other = dynamic_cast<QDialog*>(modal)) other->reject();
            return;
        }
        WhenModal<TForm>(act, deadline, test);
    });
}

// Runs `act` on the next dialog of that kind once it shows, and closes the
// dialog afterwards when `act` left it open; then the test opens the dialog.
template <typename TForm> void OnForm(std::function<void(TForm&)> act) {
    WhenModal<TForm>([act](TForm& f) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
        act(f);
        if (f.isVisible()) f.done(QDialog::Rejected);
    });
}

// Answers a file dialog (Qt's own, not the system's) with a path: typed into
// its name edit, as the operator would, then accepted. QFileDialog::selectFile
// leaves the edit alone while it has the focus, so a dialog that got the
// focus first would take its folder's name as the answer and stay open.
inline void AnswerFileDialog(QFileDialog& dialog, const std::string& path) {
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr) << "the file dialog has no name edit";
    name->setText(QString::fromStdString(path));
    QMetaObject::invokeMethod(&dialog, "accept");
}

// Rejects every modal dialog that opens while it lives and keeps the names
// of their classes: for a test that expects none and must not hang on one.
class TModalCloser {
public:
    TModalCloser() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
                Seen.push_back(dialog->metaObject()->className());
                dialog->reject();
            }
        });
        timer_.start(10);
    }
    std::vector<std::string> Seen;

private:
    QTimer timer_;
};
