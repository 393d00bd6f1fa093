#include "salesposter/SlspSettings.h"

#include "platform/IniFile.h"

TSalesposterSettings DefaultSalesposterSettings() {
    TSalesposterSettings s;
    s.ServerHost.Set("127.0.0.1");
    s.ReservedTemplateText.Set("28;IIIII;WW.WWW;C;");
    s.DbUserName.Set("SYSDBA");
    return s;
}

TSalesposterConfig::TSalesposterConfig(const std::string& modulePath)
    : Store(modulePath, &Record, sizeof Record,
            {&Record.ServerHost, &Record.ServerPort, &Record.AdminPassword, &Record.DbUserName, &Record.DbPassword,
             &Record.DbRole}) {}

TSalesposterOptions ReadOptions(const TIniFile& ini) {
    TSalesposterOptions o;
    o.Search_BAR_Q_byPlu = ini.ReadBool("Options", "Search_BAR_Q_byPlu", false);
    o.AllowItemRequest = ini.ReadBool("Options", "AllowItemRequest", true);
    return o;
}

int WriteOptions(TIniFile& ini, const TSalesposterOptions& options) {
    int err = ini.WriteBool("Options", "Search_BAR_Q_byPlu", options.Search_BAR_Q_byPlu);
    int err2 = ini.WriteBool("Options", "AllowItemRequest", options.AllowItemRequest);
    return err != 0 ? err : err2;
}
