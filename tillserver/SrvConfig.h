// The server's settings as the program keeps them: the settings record in the
// settings store "<program>.STG" beside the program (its lock is the
// single-instance rule) and section [Options] of "<program>.INI": LanguageID
// chooses the code table; PortPath, when present, names the serial device in
// full (a pseudo-terminal, a USB adapter) in place of the record's port name
// of at most six characters. Who may connect: the server always listens on
// 127.0.0.1 for the services of this machine, which may always connect;
// ListenAddress is the address it listens on besides (127.0.0.1 itself, so
// only this machine, unless it names one of the machine's addresses on the
// shop's network, or 0.0.0.0 for all of them), AllowedPeers the other
// addresses that may connect (separated by "," or blanks; any when empty);
// IdleTimeout the seconds after which a connection that holds no set, waits
// for no answer and sends nothing is closed (60).
//
// The record is shared with the dispatcher, which changes its ECR rows and
// NextDocSrvID on the polling thread: callers load and save it under the
// dispatcher lock while the server runs.
#pragma once

#include "common/CodeStru.h"
#include "platform/IniFile.h"
#include "tillserver/SrvSettings.h"

#include <cstdint>
#include <string>
#include <vector>

class TSrvConfig {
public:
    // modulePath: the path the files are named after (ProgramModulePath()).
    explicit TSrvConfig(const std::string& modulePath);
    TSrvConfig(const TSrvConfig&) = delete;
    TSrvConfig& operator=(const TSrvConfig&) = delete;

    // The store is open: no other copy of the program holds it. The record
    // has been read from it when it held a good one.
    bool Opened() const { return store_.Opened(); }
    const std::string& StoreFileName() const { return store_.FileName(); }
    const TCodeStru& Store() const { return store_; }
    const std::string& IniFileName() const { return ini_.FileName(); }

    // Reads the record from the file again; a new, empty or damaged file
    // leaves the record as it is.
    void LoadRecord();
    // Writes the record; false (with a log line) when the file could not be
    // replaced, in which case the old file stands.
    bool SaveRecord();

    // Reads [Options] again.
    void ReadOptions();
    std::uint16_t LanguageId() const { return languageId_; }
    // The code table of LanguageId, 1..11.
    int CodeTable() const { return codeTable_; }
    // Chooses the table and writes its LanguageID into the INI file.
    void SetCodeTable(int number);

    const std::string& ListenAddress() const { return listenAddress_; }
    const std::vector<std::string>& AllowedPeers() const { return allowedPeers_; }
    int IdleTimeoutMs() const { return idleTimeoutMs_; }

    // The port the server opens: PortPath when it is set, else the record's.
    std::string PortName() const;
    // A port chosen in the Ports dialog: a name of up to six characters goes
    // into the record and PortPath is removed; a longer one becomes PortPath.
    void SetPortName(const std::string& port);

    TSrvSettingsRecord Record = DefaultSrvSettings();

private:
    TCodeStru store_; // after Record: it keeps a pointer to it
    TIniFile ini_;
    std::uint16_t languageId_ = 0;
    int codeTable_ = 1;
    std::string portPath_;
    std::string listenAddress_;
    std::vector<std::string> allowedPeers_;
    int idleTimeoutMs_ = 60000;
};

// The Windows language identifier of the user's locale (0x0402 for "bg_BG",
// 0x0409 for English and any locale without one of the code tables).
std::uint16_t UserDefaultLangId();
