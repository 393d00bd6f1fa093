// The settings record of a tray service in its settings store
// "<program>.STG" (common/CodeStru.h), whose lock is the single-instance
// rule, and the fields of it that the shared lifecycle reads and writes:
// the server's address and port, the administrator password and the
// database login. Each service declares its own packed record with the
// defaults of its own record layout and names those fields:
//
//     class TMyConfig {
//     public:
//         explicit TMyConfig(const std::string& modulePath)
//             : Store(modulePath, &Record, sizeof Record,
//                     {&Record.ServerHost, &Record.ServerPort, &Record.AdminPassword,
//                      &Record.DbUserName, &Record.DbPassword, &Record.DbRole}) {}
//         TMyRecord Record;    // first: the store keeps a pointer to it
//         TServiceStore Store;
//     };
//
// The database login a record starts with is the installation's: [Database]
// DefaultUser and DefaultPassword of MEROVO.INI beside the program; a
// missing DefaultUser leaves the record's own default user. A record loaded
// from the file replaces them.
#pragma once

#include "common/CodeStru.h"
#include "common/ShortString.h"

#include <cstddef>
#include <cstdint>
#include <string>

using TRecordText = TShortString<255>;

struct TServiceFields {
    TRecordText* ServerHost;
    std::uint16_t* ServerPort;
    TRecordText* AdminPassword;
    TRecordText* DbUserName;
    TRecordText* DbPassword;
    TRecordText* DbRole;
};

struct TDbLogin {
    std::string UserName, Password, Role;
    bool operator==(const TDbLogin&) const = default;
};

class TServiceStore {
public:
    // Opens the store on modulePath + ".STG" (the record holds its defaults),
    // puts the installation's login into the record and loads the file.
    TServiceStore(const std::string& modulePath, void* record, std::size_t size, TServiceFields fields);
    TServiceStore(const TServiceStore&) = delete;
    TServiceStore& operator=(const TServiceStore&) = delete;

    // False while another copy of the program holds the store.
    bool Opened() const { return store_.Opened(); }
    const std::string& FileName() const { return store_.FileName(); }
    // The file and its lock: why it did not open (EndWithoutStore).
    const TCodeStru& File() const { return store_; }
    // The folder of the program's files (MEROVO.INI lies there).
    const std::string& FilesDir() const { return filesDir_; }

    // Reads the record again; a new, empty or damaged file leaves it as it is.
    void Load();
    // Writes the record; false (with a log line) when the file could not be
    // replaced, in which case the old file stands.
    bool Save();

    std::string ServerHost() const { return fields_.ServerHost->Get(); }
    std::uint16_t ServerPort() const { return *fields_.ServerPort; }
    void SetServer(const std::string& host, std::uint16_t port);
    std::string AdminPassword() const { return fields_.AdminPassword->Get(); }
    void SetAdminPassword(const std::string& password) { fields_.AdminPassword->Set(password); }
    TDbLogin Login() const;
    void SetLogin(const TDbLogin& login);

private:
    std::string filesDir_;
    TCodeStru store_;
    TServiceFields fields_;
};
