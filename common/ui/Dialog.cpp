#include "common/ui/Dialog.h"

#include <QApplication>

#include <QKeyEvent>
#include <QPushButton>

void TDialog::showEvent(QShowEvent* e) {
    // Without auto-default buttons QDialog picks no default button to press on Enter.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
    QDialog::showEvent(e);
}

void TDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) button->click();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void BringModalToFront() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}
