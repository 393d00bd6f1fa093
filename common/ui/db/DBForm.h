// The base of the forms that edit the database: the form works in its own
// transaction on the database it is given, sees every key before its
// controls do (so that keys it acts on, such as Insert, F2 or Esc, never
// reach a grid or a locator), and takes Ctrl+Enter as OK.
//
//   void TfmTSmetki::Execute(TIBDatabase& db, QWidget* parent) {
//       TfmTSmetki form(db, parent);          // : TDBForm(db, kTpbReadCommitted, parent)
//       form.idsAccTypes.Open();              // opens in form.Transaction
//       form.ExecuteInTransaction();          // OK commits, anything else rolls back
//   }
#pragma once

#include "common/ui/Dialog.h"
#include "platform/IBClient.h"

#include <string>
#include <vector>

class QKeyEvent;

class TDBForm : public TDialog {
    Q_OBJECT
public:
    TDBForm(TIBDatabase& database, std::vector<std::string> transactionParams = kTpbReadCommitted,
            QWidget* parent = nullptr);
    ~TDBForm() override;

    TIBDatabase& Database;
    TIBTransaction Transaction;

    // Shows the form modally in its transaction: starts it unless it is
    // active, commits it when the form ends with OK (Accepted), else rolls
    // it back. An exception on the way rolls back and passes on.
    int ExecuteInTransaction();

    // Ctrl+Enter and the form's OK button: accept() by default. Forms post a
    // pending edit here first and stay open when that fails.
    virtual void OkRequested();

protected:
    // Keys first: true when the form took the key, which then reaches no
    // control. Ctrl+Enter (either Enter key) calls OkRequested.
    virtual bool FormKeyDown(QKeyEvent* e);
    // The control with the focus lets it go, so that what is typed there (an
    // open grid cell editor, an edit box) reaches its field before a post.
    void CommitEditors();

    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    bool previewing_ = false;
};
