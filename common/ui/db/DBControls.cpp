#include "common/ui/db/DBControls.h"

#include "common/MerovoMsg.h"
#include "platform/MessageBox.h"

#include <QWidget>

void ShowDataError(QWidget* owner, const std::exception& e) {
    ShowMsg(owner, ErrorTextForOperator(e), mkError, MB_OK);
}

bool ConfirmDeleteRecord(QWidget* owner) {
    // Cancel is the default: Enter alone deletes nothing.
    return ShowMsg(owner, "Delete record?", mkQuestion, MB_OKCANCEL, {}, MB_DEFBUTTON2) == IDOK;
}
