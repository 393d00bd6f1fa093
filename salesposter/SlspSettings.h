// The sales posting service's settings record, kept by the settings store
// in "salesposter.STG" (1807 bytes, little-endian):
//   0     256  ECR server address (dotted IPv4)              "127.0.0.1"
//   256   2    ECR server port                               4999
//   258   256  password of set 1, the whole Buff of a take   empty
//   514   256  administrator password                        empty
//   770   256  a template text no part of the program reads  "28;IIIII;WW.WWW;C;"
//   1026  13   the ECRs whose sales are posted               none
//   1039  256  database user                                 "SYSDBA"
//   1295  256  database password                             [Database] DefaultPassword
//   1551  256  SQL role                                      empty
// The database login starts as the installation's (common/ServiceStore.h).
#pragma once

#include "common/MerovoMsg.h"
#include "common/ServiceStore.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

static_assert(std::endian::native == std::endian::little, "the record is kept little-endian");

#pragma pack(push, 1)
struct TSalesposterSettings {
    TRecordText ServerHost;
    std::uint16_t ServerPort = 4999;
    TRecordText SalesSetPassword;
    TRecordText AdminPassword;
    TRecordText ReservedTemplateText;
    TEcrSet SelectedEcrs;
    TRecordText DbUserName;
    TRecordText DbPassword;
    TRecordText DbRole;
};
#pragma pack(pop)

static_assert(sizeof(TSalesposterSettings) == 1807);
static_assert(offsetof(TSalesposterSettings, SelectedEcrs) == 1026);
static_assert(offsetof(TSalesposterSettings, DbRole) == 1551);

// The record with every default.
TSalesposterSettings DefaultSalesposterSettings();

class TSalesposterConfig {
public:
    // modulePath: the path the files are named after (ProgramModulePath()).
    explicit TSalesposterConfig(const std::string& modulePath);

    TSalesposterSettings Record = DefaultSalesposterSettings();
    TServiceStore Store; // after Record: it keeps a pointer to it
};

// [Options] of the program's own INI file.
struct TSalesposterOptions {
    bool Search_BAR_Q_byPlu = false;
    bool AllowItemRequest = true;
};
class TIniFile;
TSalesposterOptions ReadOptions(const TIniFile& ini);
// Writes both and saves the file: 0, or the errno of a failed save.
int WriteOptions(TIniFile& ini, const TSalesposterOptions& options);
