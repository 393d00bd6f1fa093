#include "common/ServiceStore.h"

#include "common/IBDBDefs.h"
#include "platform/IniFile.h"
#include "platform/ModulePath.h"


TServiceStore::TServiceStore(const std::string& modulePath, void* record, std::size_t size,
                             TServiceFields fields)
    : filesDir_(ExtractFileDir(modulePath)), store_(modulePath + ".STG", record, size), fields_(fields) {
    if (!Opened()) return;
    std::string user, password;
    ReadDefaultLogin(TIniFile(filesDir_ + "/MEROVO.INI"), user, password);
    if (!user.empty()) fields_.DbUserName->Set(user);
    fields_.DbPassword->Set(password);
    Load();
}

void TServiceStore::Load() {
    store_.LoadLogged();
}

bool TServiceStore::Save() {
    return store_.SaveLogged();
}

void TServiceStore::SetServer(const std::string& host, std::uint16_t port) {
    fields_.ServerHost->Set(host);
    *fields_.ServerPort = port;
}

TDbLogin TServiceStore::Login() const {
    return {fields_.DbUserName->Get(), fields_.DbPassword->Get(), fields_.DbRole->Get()};
}

void TServiceStore::SetLogin(const TDbLogin& login) {
    fields_.DbUserName->Set(login.UserName);
    fields_.DbPassword->Set(login.Password);
    fields_.DbRole->Set(login.Role);
}
