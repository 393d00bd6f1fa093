// receiptrelay's settings record, kept by the settings store in
// "receiptrelay.STG" (1819 bytes; texts length-prefixed with room for 255):
//   0     256  server address (dotted IPv4)                     "127.0.0.1"
//   256   2    server port                                      4999
//   258   256  database user                                    "SYSDBA"
//   514   256  database password                                [Database] DefaultPassword
//   770   256  SQL role                                         empty
//   1026  256  administrator password                           empty
//   1282  1    the fiscal ECR, 0 for none                       0
//   1283  256  password of set 13 on the fiscal ECR (and of set
//              11 there when its keyboard is active)            empty
//   1539  1    1: the fiscal ECR's keyboard is locked           0
//   1540  1    1: automatic print, 0: print on request          0
//   1541  1    1: summarized receipts, 0: detailed              0
//   1542  8    the summary item's code                          999999999999
//   1550  13   the commanding ECRs (TEcrSet)                    empty
//   1563  256  password of set 11 on the commanding ECRs        empty
// The database login starts as the installation's (common/ServiceStore.h).
#pragma once

#include "common/MerovoMsg.h"
#include "common/ServiceStore.h"

#include <bit>
#include <cstdint>
#include <string>

static_assert(std::endian::native == std::endian::little, "the record is kept little-endian");

#pragma pack(push, 1)
struct TRelaySettings {
    TRecordText ServerHost;
    std::uint16_t ServerPort = 4999;
    TRecordText UserName;
    TRecordText Password;
    TRecordText Role;
    TRecordText AdminPassword;
    std::uint8_t FiscalEcr = 0;
    TRecordText FiscalSetPassword;
    std::uint8_t KeyboardLocked = 0;
    std::uint8_t AutoPrint = 0;
    std::uint8_t Summarized = 0;
    std::int64_t SummaryPlu = 999999999999;
    TEcrSet CommandingEcrs;
    TRecordText CommandingSetPassword;
};
#pragma pack(pop)

static_assert(sizeof(TRelaySettings) == 1819);

TRelaySettings DefaultRelaySettings();

class TRelayConfig {
public:
    // modulePath: the path the files are named after (ProgramModulePath()).
    explicit TRelayConfig(const std::string& modulePath);

    TRelaySettings Record = DefaultRelaySettings();
    TServiceStore Store; // after Record: it keeps a pointer to it
};
