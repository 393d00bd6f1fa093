#include "common/LogInDialog.h"

#include "common/MerovoMsg.h"
#include "platform/CodePage.h"

namespace {

TLogInDialogHandler& Handler() {
    static TLogInDialogHandler handler;
    return handler;
}

bool Show(TLogInPrompt& prompt, std::string& userName, std::string& role, std::string& password) {
    if (!Handler()) return false;
    if (!Handler()(prompt)) return false;
    AcceptLogIn(prompt);
    userName = prompt.UserName;
    password = prompt.Password;
    role = prompt.Role;
    return true;
}

} // namespace

TLogInPrompt MakeLogInPrompt(const std::string& databaseName, const std::string& userName,
                             const std::string& role, bool ex, bool lockUserName) {
    TLogInPrompt p;
    p.Caption = ApplicationTitle() + " - " + "Database Login";
    p.DatabaseName = databaseName;
    p.UserName = AnsiUpperCase(userName.substr(0, kLogInNameLength));
    p.Role = AnsiUpperCase(role);
    if (ex && lockUserName) {
        p.UserNameEnabled = false;
        p.FocusPassword = true;
    } else {
        p.FocusPassword = !userName.empty();
    }
    return p;
}

void AcceptLogIn(TLogInPrompt& prompt) {
    prompt.UserName = AnsiUpperCase(prompt.UserName.substr(0, kLogInNameLength));
    prompt.Password = prompt.Password.substr(0, kLogInNameLength);
    prompt.Role = AnsiUpperCase(prompt.Role);
}

void SetLogInDialogHandler(TLogInDialogHandler handler) { Handler() = std::move(handler); }

bool LogInDialog(const std::string& databaseName, std::string& userName, std::string& role,
                 std::string& password) {
    password.clear();
    TLogInPrompt prompt = MakeLogInPrompt(databaseName, userName, role, false, false);
    return Show(prompt, userName, role, password);
}

bool LogInDialogEx(const std::string& databaseName, std::string& userName, std::string& role,
                   std::string& password, bool lockUserName) {
    TLogInPrompt prompt = MakeLogInPrompt(databaseName, userName, role, true, lockUserName);
    return Show(prompt, userName, role, password);
}
