#include "accountingfeed/FeedSettings.h"

#include "common/IBDBDefs.h"
#include "common/LogFile.h"
#include "platform/CodePage.h"
#include "platform/ModulePath.h"
#include "platform/NumText.h"

#include <cstring>

TFeedSettings ReadFeedSettings(const TIniFile& ini) {
    TFeedSettings s;
    s.FileName = ini.ReadString(kFeedSection, "FileName", "");
    s.Encoding = AnsiUpperCase(ini.ReadString(kFeedSection, "Encoding", "WINDOWS")) == "DOS"
                     ? enDOS
                     : enWindows;
    s.Action = AnsiUpperCase(ini.ReadString(kFeedSection, "Action", "NEW_DOC")) == "TIMER"
                   ? acOnTime
                   : acOnNewDoc;
    s.Format = AnsiUpperCase(ini.ReadString(kFeedSection, "Format", "FmtFullTXT"));
    std::int64_t mask = 0;
    if (!TryStrToInt64(ini.ReadString(kFeedSection, "ECRs", "65535"), mask) || mask < 0 ||
        mask > 0xFFFF)
        mask = 0xFFFF;
    s.EcrMask = static_cast<std::uint16_t>(mask);
    int time = 0;
    s.Time = TryStrToInt(ini.ReadString(kFeedSection, "Time", "300"), time) ? time : 300;
    return s;
}

int WriteFeedSettings(TIniFile& ini, const TFeedSettings& s) {
    int err = 0;
    auto write = [&](const char* key, const std::string& value) {
        int e = ini.WriteString(kFeedSection, key, value);
        if (err == 0) err = e;
    };
    write("FileName", s.FileName);
    write("Encoding", s.Encoding == enDOS ? "DOS" : "WINDOWS");
    write("Action", s.Action == acOnTime ? "TIMER" : "NEW_DOC");
    write("Format", AnsiUpperCase(s.Format));
    write("Time", std::to_string(s.Time));
    write("ECRs", std::to_string(s.EcrMask));
    return err;
}

TFeedStgRecord DefaultFeedStgRecord(const std::string& defaultUser,
                                    const std::string& defaultPassword) {
    TFeedStgRecord r{};
    r.UserName.Set(defaultUser.empty() ? "SYSDBA" : defaultUser);
    r.Password.Set(defaultPassword);
    return r;
}

namespace {

TFeedStgRecord DefaultsOf(const TIniFile& shared) {
    std::string user, password;
    ReadDefaultLogin(shared, user, password);
    return DefaultFeedStgRecord(user, password);
}

} // namespace

TFeedConfig::TFeedConfig(const std::string& modulePath)
    : shared_(ExtractFileDir(modulePath) + "/MEROVO.INI"), ini_(modulePath + ".INI"),
      Record(DefaultsOf(shared_)), store_(modulePath + ".STG", &Record, sizeof Record) {
    ReadSettings();
}

void TFeedConfig::LoadRecord() {
    store_.Load();
}

bool TFeedConfig::SaveRecord() {
    if (store_.Save()) return true;
    WriteLog("Settings not saved to " + store_.FileName() + ": " +
             std::strerror(store_.SaveError()));
    return false;
}

void TFeedConfig::ReadSettings() {
    Settings = ReadFeedSettings(ini_);
}

bool TFeedConfig::WriteSettings() {
    int err = WriteFeedSettings(ini_, Settings);
    if (err == 0) return true;
    WriteLog("Settings not saved to " + ini_.FileName() + ": " + std::strerror(err));
    return false;
}
