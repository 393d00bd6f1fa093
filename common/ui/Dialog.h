// Base of the programs' dialogs. Enter behaves as on the forms the operators
// know: on a focused button it presses that button; in an edit it is left to
// the edit (which may move the focus or confirm); it never presses a button
// that merely happens to be the dialog's default.
#pragma once

#include <QDialog>

// Raises the open modal dialog, if any: what a click on a program's tray
// menu does while one of its dialogs is open.
void BringModalToFront();

class TDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
};
