#include "backoffice/BoMsg.h"

#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "platform/CodePage.h"

int ShowMsgDlg(const std::string& text, int dlgType, unsigned buttons, const std::string& caption, int) {
    // The dialog types have the values of the common box kinds.
    return ShowMsgButtons(nullptr, text, dlgType, buttons, caption);
}

bool ConfirmDataLoss(const std::string& text, int dlgType, unsigned no) {
    return ShowMsgButtons(nullptr, text, dlgType, MBB_YES | no, {}, MB_DEFBUTTON2) == IDYES;
}

void SetBoFormatSettings() { SetFormatSettings("dd.mm.yy"); }

bool ConfirmLoseChanges() {
    return ConfirmDataLoss(Ansi("Направените промени ще бъдат загубени!"), mtWarning, MBB_CANCEL);
}

bool RunGuarded(const char* place, const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        WriteLogException(place, e);
        ShowMsgDlg(ErrorTextForOperator(e), mtError, MBB_OK);
        return false;
    }
}
