#include "receiptrelay/RelaySettings.h"

TRelaySettings DefaultRelaySettings() {
    TRelaySettings r;
    r.ServerHost.Set("127.0.0.1");
    r.UserName.Set("SYSDBA");
    return r;
}

TRelayConfig::TRelayConfig(const std::string& modulePath)
    : Store(modulePath, &Record, sizeof Record,
            {&Record.ServerHost, &Record.ServerPort, &Record.AdminPassword, &Record.UserName, &Record.Password,
             &Record.Role}) {}
