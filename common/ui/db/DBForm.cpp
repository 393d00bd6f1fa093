#include "common/ui/db/DBForm.h"

#include <QApplication>
#include <QKeyEvent>

TDBForm::TDBForm(TIBDatabase& database, std::vector<std::string> transactionParams, QWidget* parent)
    : TDialog(parent), Database(database), Transaction(database, std::move(transactionParams)) {}

TDBForm::~TDBForm() {
    if (previewing_) qApp->removeEventFilter(this);
}

int TDBForm::ExecuteInTransaction() {
    try {
        if (!Transaction.InTransaction()) Transaction.StartTransaction();
        int result = exec();
        if (result == QDialog::Accepted) Transaction.Commit();
        else Transaction.Rollback();
        return result;
    } catch (...) {
        if (Transaction.InTransaction()) {
            try {
                Transaction.Rollback();
            } catch (const EIBError&) {
                // The first error is the one to report.
            }
        }
        throw;
    }
}

void TDBForm::OkRequested() { accept(); }

void TDBForm::CommitEditors() {
    if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == this) focus->clearFocus();
}

bool TDBForm::FormKeyDown(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ControlModifier)) {
        OkRequested();
        return true;
    }
    return false;
}

void TDBForm::showEvent(QShowEvent* e) {
    if (!previewing_) {
        qApp->installEventFilter(this);
        previewing_ = true;
    }
    TDialog::showEvent(e);
}

void TDBForm::hideEvent(QHideEvent* e) {
    if (previewing_) {
        qApp->removeEventFilter(this);
        previewing_ = false;
    }
    TDialog::hideEvent(e);
}

bool TDBForm::eventFilter(QObject* watched, QEvent* e) {
    // A key reaches the focus widget first and then, unless taken, its
    // parents: the form looks at it once, on its way to the focus widget.
    if (e->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        if (w && w->window() == this && (w == focus || (!focus && w == this)))
            return FormKeyDown(static_cast<QKeyEvent*>(e));
    }
    return TDialog::eventFilter(watched, e);
}
