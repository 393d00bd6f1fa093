#include "backoffice/BoMsg.h"

#include "common/CodePage.h"
#include "common/MerovoMsg.h"

int ShowMsgDlg(const std::string& text, int dlgType, unsigned buttons, const std::string& caption, int) {
    // The dialog types have the values of the common box kinds.
    return ShowMsgButtons(nullptr, text, dlgType, buttons, caption);
}

void SetBoFormatSettings() { SetFormatSettings("dd.mm.yy"); }

bool ConfirmLoseChanges() {
    return ShowMsgDlg(Ansi("Направените промени ще бъдат загубени!"), mtWarning, MBB_YES | MBB_CANCEL) == IDYES;
}
