#include "backoffice/BoMsg.h"

#include "common/MerovoMsg.h"

int ShowMsgDlg(const std::string& text, int dlgType, unsigned buttons, const std::string& caption, int) {
    // The dialog types have the values of the common box kinds.
    return ShowMsgButtons(nullptr, text, dlgType, buttons, caption);
}

void SetBoFormatSettings() { SetFormatSettings("dd.mm.yy"); }
