#include "orderprinter/OPrnSettings.h"

TOPrnSettings DefaultOPrnSettings() {
    TOPrnSettings r;
    r.ServerHost.Set("127.0.0.1");
    r.DbUserName.Set("SYSDBA");
    return r;
}

TOPrnConfig::TOPrnConfig(const std::string& modulePath)
    : Store(modulePath, &Record, sizeof Record,
            {&Record.ServerHost, &Record.ServerPort, &Record.AdminPassword, &Record.DbUserName,
             &Record.DbPassword, &Record.DbRole}) {}
