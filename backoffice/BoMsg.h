// backoffice's message dialog and program-wide settings (its variant of the
// common message unit): the dialog types and buttons of the class library's
// message dialog, shown through the program's message-box sink.
#pragma once

#include "platform/MessageBox.h"

#include <string>

// Dialog types.
enum : int { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3 };

// Shows `text` with the type's icon and the buttons (a set of MBB_*),
// captioned with `caption` or, when it is empty, the application title;
// returns the button pressed (IDOK 1, IDCANCEL 2, IDABORT 3, IDRETRY 4,
// IDIGNORE 5, IDYES 6, IDNO 7). Texts are Windows-1251. There is no help
// file, so the help context is kept for the callers' sake only.
int ShowMsgDlg(const std::string& text, int dlgType, unsigned buttons, const std::string& caption = {},
               int helpCtx = 0);

// The program-wide formats: "." as decimal and date separator, short dates
// "dd.mm.yy", times "hh:mm:ss".
void SetBoFormatSettings();

// Closing a form with Cancel after changes: the warning "Направените промени
// ще бъдат загубени!" with Yes and Cancel; true when the form may close.
bool ConfirmLoseChanges();
