// Answering a modal dialog in a widget test: the test arms WhenModal, then
// does what opens the dialog (exec() blocks until the callback closes it).
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

// Runs `act` on the next modal dialog of that kind once it is open; gives up
// after five seconds, rejecting whatever dialog is open.
template <typename TForm> void WhenModal(std::function<void(TForm&)> act, int triesLeft = 500) {
    QTimer::singleShot(10, [act, triesLeft] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* form = dynamic_cast<TForm*>(modal); form && form->isVisible()) {
            act(*form);
            return;
        }
        if (triesLeft > 0) {
            WhenModal<TForm>(act, triesLeft - 1);
            return;
        }
        ADD_FAILURE() << "the dialog did not open";
        if (auto* other = dynamic_cast<QDialog*>(modal)) other->reject();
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
