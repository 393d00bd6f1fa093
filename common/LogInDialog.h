// The database login dialog as the routines call it: LogInDialog and
// LogInDialogEx change user name, password and role in place and return true
// for OK. The dialog itself is a Qt form (common/ui/LogInDlg.h) that a
// program installs; tests install a handler of their own. Without one the
// dialog answers Cancel. TLogInPrompt holds what the form shows, decided here
// so that it is tested without widgets.
#pragma once

#include <functional>
#include <string>

struct TLogInPrompt {
    std::string Caption;      // application title + " - Database Login"
    std::string DatabaseName; // the connect string, shown as it is
    std::string UserName;     // upper case, at most 31 characters
    std::string Password;     // always starts empty
    std::string Role;         // upper case
    bool UserNameEnabled = true;
    bool FocusPassword = false; // else the user name
};

inline constexpr std::size_t kLogInNameLength = 31;

// What the dialog starts with. ex: LogInDialogEx (lockUserName counts only there).
TLogInPrompt MakeLogInPrompt(const std::string& databaseName, const std::string& userName,
                             const std::string& role, bool ex, bool lockUserName);
// The texts typed, as OK hands them back: user name and role upper-cased,
// user name and password cut to 31 characters.
void AcceptLogIn(TLogInPrompt& prompt);

// Shows the prompt; true for OK with the typed texts in the prompt.
using TLogInDialogHandler = std::function<bool(TLogInPrompt& prompt)>;
void SetLogInDialogHandler(TLogInDialogHandler handler);

bool LogInDialog(const std::string& databaseName, std::string& userName, std::string& role,
                 std::string& password);
bool LogInDialogEx(const std::string& databaseName, std::string& userName, std::string& role,
                   std::string& password, bool lockUserName);
