// The choices of what orderprinter prints, without widgets: the question
// that the departments dialog, the settings dialog and the choice of the
// monitored ECRs ask when documents wait that the new choice would print
// (whether to mark them as printed), and the departments dialog's rules
// over table Departments (orderprinter/IBEx.h) with its own transaction:
// its OK commits the chosen set, the set password and the edited marks
// together with a marking the user asked for; its Cancel undoes them all.
#pragma once

#include "common/ECRsSel.h"
#include "orderprinter/IBEx.h"
#include "orderprinter/PrintMarks.h"

#include <functional>
#include <memory>
#include <string>

// Runs a piece of work under the hourglass (the widgets' business); the
// default runs it plainly.
using THourglass = std::function<void(const std::function<void()>&)>;

enum class TUnprintedChoice {
    NoneWaiting, // nothing to ask
    Marked,      // Yes: marked as printed
    Kept,        // No (or the marking failed, which is logged)
    Cancelled,   // Cancel: the dialog stays open
};

// Counts what the choice would print (orders when `orders`, bills when
// `bills`) in tr or a transaction of its own, and when anything waits asks
// "Има неотпечатани поръчки/сметки..." with Yes and No (and Cancel when
// withCancel); Yes marks it all as printed, in tr when given.
TUnprintedChoice AskToMarkUnprinted(void* owner, TIBDatabase& db, const TEcrSet& departments,
                                    const TEcrSet& ecrs, bool orders, bool bills, bool withCancel,
                                    TIBTransaction* tr = nullptr, const THourglass& hourglass = {});

// What the departments dialog needs of the rest of the settings.
struct TDepartmentsContext {
    TEcrSet MonitoredEcrs;
    bool Orders = true;
    bool Bills = false;
};

class TDepartmentChoice {
public:
    // departments: the set as it stands; disabled ones (and any number
    // beyond 9) can never be chosen; several: more than one may be chosen.
    TDepartmentChoice(TIBDatabase& db, const TEcrSet& departments, const TEcrSet& disabled,
                      bool several, const TDepartmentsContext& context);

    // Reads the departments in a new transaction (an active one is
    // committed first). False after the message for a missing connection
    // ("Няма връзка с база данни") or an empty table ("Няма описани щандове
    // в БД").
    bool Open(void* owner, const THourglass& hourglass = {});

    TIBDataSetEx& DataSet() { return dataSet_; }
    TIBTransactionEx& Transaction() { return trn_; }
    const TEcrSelection& Selection() const { return *selection_; }
    // Toggles the department of a row of the data set.
    void ToggleRow(int row);

    // OK: posts a pending edit, asks the question (Cancel keeps the dialog
    // open: false) and commits the choice. Raises EIBError when the
    // database refuses the edit or the commit; the transaction stays open.
    bool Ok(void* owner, const THourglass& hourglass = {});
    // Cancel: every change of the dialog is undone.
    void Cancel();

private:
    TIBDatabase& db_;
    TEcrSet departments_, disabled_;
    bool several_;
    TDepartmentsContext context_;
    TIBTransactionEx trn_;
    TIBDataSetEx dataSet_;
    std::unique_ptr<TEcrSelection> selection_;
};
