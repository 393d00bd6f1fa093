// Driving modal dialogs from a test: the dialog's exec() runs its own event
// loop, so the test hands its actions over before it opens the dialog.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

// Runs `act` on the next modal dialog of that kind once it is open; gives up
// after five seconds, rejecting whatever dialog is open.
template <typename TForm> void WhenModal(std::function<void(TForm&)> act, int triesLeft = 500) {
    QTimer::singleShot(10, [act, triesLeft] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* form = qobject_cast<TForm*>(modal); form && form->isVisible()) {
            act(*form);
            return;
        }
        if (triesLeft > 0) {
            WhenModal<TForm>(act, triesLeft - 1);
            return;
        }
        ADD_FAILURE() << "the dialog did not open";
        if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
    });
}
