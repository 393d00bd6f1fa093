// Answering a modal dialog in a widget test: the test arms WhenModal, then
// does what opens the dialog (exec() blocks until the callback closes it).
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Runs `act` on the next modal dialog of that kind once it is open. A dialog
// that is not open within 30 seconds (a loaded machine can take seconds to
// get there) fails the test, and is rejected when it opens after all, so
// that the test ends instead of waiting in exec() for ever.
template <typename TForm>
void WhenModal(std::function<void(TForm&)> act,
               std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() +
                                                                std::chrono::seconds(30)) {
    QTimer::singleShot(10, [act, deadline] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* form = dynamic_cast<TForm*>(modal); form && form->isVisible()) {
            if (std::chrono::steady_clock::now() < deadline) {
                act(*form);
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
        WhenModal<TForm>(act, deadline);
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
