// For the tests of forms rendered offscreen: acting on the next modal
// dialog once it is open, and renders of windows for a person to look at
// (PNG files below the build folder's renders/). Header only: the test
// programs that include it link Qt's widgets.
#pragma once

#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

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

inline void RenderToPng(QWidget& widget, const char* name) {
    const QString dir = QString::fromStdString(BuildDir() + "/renders");
    QDir().mkpath(dir);
    widget.grab().save(dir + "/" + name + ".png");
}
