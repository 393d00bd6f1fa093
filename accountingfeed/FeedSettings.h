// accountingfeed's settings: the 1024-byte login record in the settings
// store "<program>.STG" (whose lock keeps a second copy out) and the export
// settings of section [AccountingFeed] of "<program>.INI".
//
// The login record's defaults are no longer built into the program: the
// user name and password a new record starts with are MEROVO.INI's
// [Database] DefaultUser ("SYSDBA" when it names none) and DefaultPassword
// (none: the login dialog asks).
#pragma once

#include "common/CodeStru.h"
#include "common/ShortString.h"
#include "platform/IniFile.h"

#include <cstdint>
#include <string>

#pragma pack(push, 1)
struct TFeedStgRecord {
    TShortString<255> ConfigPassword; // guards the menu commands; empty: no password
    TShortString<255> UserName;
    TShortString<255> Password;
    TShortString<255> Role;
};
#pragma pack(pop)
static_assert(sizeof(TFeedStgRecord) == 1024);

enum TFeedEncoding : int { enWindows = 0, enDOS = 1 };
enum TFeedAction : int { acOnNewDoc = 0, acOnTime = 1 };

struct TFeedSettings {
    std::string FileName;
    int Encoding = enWindows; // edited and kept; the export files do not depend on it
    int Action = acOnNewDoc;
    std::string Format = "FMTFULLTXT"; // upper case as read; the dialog stores the table's spelling
    std::uint16_t EcrMask = 0xFFFF;
    std::int32_t Time = 300; // seconds between runs on time
};

inline constexpr const char* kFeedSection = "AccountingFeed";

// [AccountingFeed] with the reading rules of the keys: Encoding "DOS" and
// Action "TIMER" (any case) choose those, anything else the other value;
// Format upper-cased; ECRs decimal 0..65535, anything else 65535; Time
// decimal, anything else 300.
TFeedSettings ReadFeedSettings(const TIniFile& ini);
// Writes FileName, Encoding, Action, Format (upper case), Time and ECRs in
// this order; 0 or the errno of the first save that failed.
int WriteFeedSettings(TIniFile& ini, const TFeedSettings& settings);

// The record's defaults: `defaultUser` ("SYSDBA" when empty) and `defaultPassword`.
TFeedStgRecord DefaultFeedStgRecord(const std::string& defaultUser,
                                    const std::string& defaultPassword);

// The program's settings files. The store is opened by the constructor; when
// another copy holds it, Opened() is false and nothing else should happen.
class TFeedConfig {
    TIniFile shared_; // MEROVO.INI, read before the record takes its defaults
    TIniFile ini_;

public:
    // modulePath: what the files are named after (ProgramModulePath()).
    explicit TFeedConfig(const std::string& modulePath);
    TFeedConfig(const TFeedConfig&) = delete;
    TFeedConfig& operator=(const TFeedConfig&) = delete;

    bool Opened() const { return store_.Opened(); }
    const std::string& StoreFileName() const { return store_.FileName(); }
    const TCodeStru& Store() const { return store_; }
    TIniFile& Ini() { return ini_; }
    TIniFile& SharedIni() { return shared_; }

    // The record from the store; a new, empty or damaged file leaves it as it is.
    void LoadRecord();
    // False (with a log line) when the file could not be replaced.
    bool SaveRecord();
    void ReadSettings();
    // False (with a log line) when the INI file could not be saved.
    bool WriteSettings();

    TFeedSettings Settings;
    TFeedStgRecord Record;

private:
    TCodeStru store_; // after Record: it keeps a pointer to it
};
