// Zizediziv's settings record, kept by the settings store in
// "Zizediziv.STG" (1559 bytes; texts length-prefixed with room for 255):
//   0     256  server address (dotted IPv4)              "127.0.0.1"
//   256   2    server port                               4999
//   258   256  password of set 9, sent with every take   empty
//   514   256  administrator password                    empty
//   770   13   chosen ECRs (TEcrSet)                     empty
//   783   8    reserved, zero
//   791   256  database user name                        "SYSDBA"
//   1047  256  database password                         [Database] DefaultPassword
//   1303  256  database role                             empty
// The database login starts as the installation's (common/ServiceStore.h).
#pragma once

#include "common/MerovoMsg.h"
#include "common/ServiceStore.h"

#include <bit>
#include <cstdint>
#include <string>

static_assert(std::endian::native == std::endian::little, "the record is kept little-endian");

#pragma pack(push, 1)
struct TZizedizivSettings {
    TRecordText ServerHost;
    std::uint16_t ServerPort = 4999;
    TRecordText SetPassword;
    TRecordText AdminPassword;
    TEcrSet Ecrs;
    std::uint8_t Reserved[8] = {};
    TRecordText DbUserName;
    TRecordText DbPassword;
    TRecordText DbRole;
};
#pragma pack(pop)

static_assert(sizeof(TZizedizivSettings) == 1559);

TZizedizivSettings DefaultZizedizivSettings();

class TZizedizivConfig {
public:
    // modulePath: the path the files are named after (ProgramModulePath()).
    explicit TZizedizivConfig(const std::string& modulePath);

    TZizedizivSettings Record = DefaultZizedizivSettings();
    TServiceStore Store; // after Record: it keeps a pointer to it
};
