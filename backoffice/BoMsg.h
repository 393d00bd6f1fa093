// backoffice's message dialog and program-wide settings (its variant of the
// common message unit): the dialog types and buttons of the class library's
// message dialog, shown through the program's message-box sink.
#pragma once

#include "platform/MessageBox.h"

#include <functional>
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

// A question whose Yes loses or destroys data (a restore over the database,
// a period closing, a zeroing, a deletion, typed changes given up): Yes and
// `no` (No or Cancel), the second the default, so that Enter alone goes no
// further. True for Yes.
bool ConfirmDataLoss(const std::string& text, int dlgType = mtConfirmation, unsigned no = MBB_NO);

// The program-wide formats: "." as decimal and date separator, short dates
// "dd.mm.yy", times "hh:mm:ss".
void SetBoFormatSettings();

// Closing a form with Cancel after changes: the warning "Направените промени
// ще бъдат загубени!" with Yes and Cancel; true when the form may close.
bool ConfirmLoseChanges();

// Runs what a menu item or button does. What it lets pass is logged under
// `place` and shown in the error dialog (in the program's words where it has
// some, ErrorTextForOperator), and the window goes on, as the class
// library's default handling of an event does. False then.
bool RunGuarded(const char* place, const std::function<void()>& action);

// RunGuarded as a slot:
//   connect(btnIn, &QPushButton::clicked, this, Guarded("InClick", this, &TfmX::InClick));
template <typename F> auto Guarded(const char* place, F action) {
    return [place, action = std::move(action)] { RunGuarded(place, action); };
}
template <typename T, typename R> auto Guarded(const char* place, T* object, R (T::*slot)()) {
    return Guarded(place, [object, slot] { (object->*slot)(); });
}
