// The ECR server's settings record, kept by the settings store in
// "tillserver.STG" (1353 bytes, little-endian):
//   0   7     serial port name (up to 6 characters)       "COM1"
//   7   2     serial speed                                4800
//   9   2     TCP port                                    4999
//   11  10    server password (up to 9 characters)        empty
//   21  4     NextDocSrvID (above 0)                      1
//   25  140   set passwords, sets 1..14, 9 characters each
//   165 1188  99 ECR rows of 12 bytes, ECRs 1..99
#pragma once

#include "common/ShortString.h"

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the record is kept little-endian");

#pragma pack(push, 1)
struct TSrvEcrRow {
    std::int32_t DocSrvID = 0;  // the document number of the ECR's open receipt
    std::uint16_t DocLine = 1;  // the next line number in it
    std::int32_t SerialNo = 0;  // the ECR's serial number, as it last reported it
    std::uint8_t Mode = 0;
    std::uint8_t ModeTimer = 0;
};

struct TSrvSettingsRecord {
    TShortString<6> PortName;
    std::uint16_t Speed = 4800;
    std::uint16_t TcpPort = 4999;
    TShortString<9> ServerPassword;
    std::int32_t NextDocSrvID = 1;
    TShortString<9> SetPasswords[14]; // sets 1..14 at [0..13]
    TSrvEcrRow Ecrs[99];              // ECRs 1..99 at [0..98]

    TSrvEcrRow& Ecr(int n) { return Ecrs[n - 1]; }
    const TSrvEcrRow& Ecr(int n) const { return Ecrs[n - 1]; }
    TShortString<9>& SetPassword(int set) { return SetPasswords[set - 1]; }
    const TShortString<9>& SetPassword(int set) const { return SetPasswords[set - 1]; }
};
#pragma pack(pop)

static_assert(sizeof(TSrvEcrRow) == 12);
static_assert(sizeof(TSrvSettingsRecord) == 1353);

// The record with every default (port "COM1").
TSrvSettingsRecord DefaultSrvSettings();
