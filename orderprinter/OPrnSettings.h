// orderprinter's settings record, kept by the settings store in
// "orderprinter.STG" (1568 bytes; texts length-prefixed with room for 255):
//   0     256  server address (dotted IPv4)                 "127.0.0.1"
//   256   2    server port                                  4999
//   258   256  database user name                           "SYSDBA"
//   514   256  database password                           [Database] DefaultPassword
//   770   256  database role                               empty
//   1026  256  password of set 13, sent with every take     empty
//   1282  256  administrator password                      empty
//   1538  13   served departments 1..9 (as TEcrSet)         empty
//   1551  13   monitored ECRs (TEcrSet)                     empty
//   1564  1    print orders                                 1
//   1565  1    print bills                                  0
//   1566  1    print the item code                          0
//   1567  1    print the quantity in double width           1
// The database login starts as the installation's (common/ServiceStore.h).
#pragma once

#include "common/MerovoMsg.h"
#include "common/ServiceStore.h"

#include <bit>
#include <cstdint>
#include <string>

static_assert(std::endian::native == std::endian::little, "the record is kept little-endian");

// Departments are 1..9; department n prints on the ECR with logical number n.
inline constexpr int kMaxDepartment = 9;

#pragma pack(push, 1)
struct TOPrnSettings {
    TRecordText ServerHost;
    std::uint16_t ServerPort = 4999;
    TRecordText DbUserName;
    TRecordText DbPassword;
    TRecordText DbRole;
    TRecordText SetPassword;
    TRecordText AdminPassword;
    TEcrSet Departments;
    TEcrSet MonitoredEcrs;
    std::uint8_t PrintOrders = 1;
    std::uint8_t PrintBills = 0;
    std::uint8_t PrintCode = 0;
    std::uint8_t QtyDoubleWidth = 1;
};
#pragma pack(pop)

static_assert(sizeof(TOPrnSettings) == 1568);

TOPrnSettings DefaultOPrnSettings();

class TOPrnConfig {
public:
    // modulePath: the path the files are named after (ProgramModulePath()).
    explicit TOPrnConfig(const std::string& modulePath);

    TOPrnSettings Record = DefaultOPrnSettings();
    TServiceStore Store; // after Record: it keeps a pointer to it
};
