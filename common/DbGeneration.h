// The generation of the database that the programs of this build work on:
// the version each program key finds in table Config. merovo.sql writes
// these rows, upgrade.sql brings a database of an earlier generation to
// them, and the schema's tests hold the three to the same numbers. Every
// generation of the schema moves every number on by one, so that a program
// and a database of different generations tell each other apart, whichever
// of them is the older.
#pragma once

#include "platform/IBClient.h"

#include <cstdint>
#include <string>

inline constexpr std::int64_t kBackOfficeDbVersion = 3008;
inline constexpr std::int64_t kAccFeedDbVersion = 3002;
inline constexpr std::int64_t kImporterDbVersion = 3003;
inline constexpr std::int64_t kSalesposterDbVersion = 3005;
inline constexpr std::int64_t kReceiptRelayDbVersion = 3005;
inline constexpr std::int64_t kZizedizivDbVersion = 3004;
inline constexpr std::int64_t kOrderPrinterDbVersion = 3002;

struct TProgramDbVersion {
    const char* Key; // DB_Options
    std::int64_t Version;
};
inline constexpr TProgramDbVersion kProgramDbVersions[] = {
    {"ACC_FEED", kAccFeedDbVersion},         {"BACKOFFICE", kBackOfficeDbVersion},
    {"IMPORTER", kImporterDbVersion},        {"ORDERPRINTER", kOrderPrinterDbVersion},
    {"RECEIPTRELAY", kReceiptRelayDbVersion}, {"SALESPOSTER", kSalesposterDbVersion},
    {"ZIZEDIZIV", kZizedizivDbVersion},
};

// What the operator is told under a version refusal, in Windows-1251: which
// of the two is older and what to do about it (found 0 or below: no version
// could be read).
std::string DbGenerationAdvice(std::int64_t found, std::int64_t required);
// The refusal of the database named by connectString, whose version or SQL
// dialect is not the one required (dialect 3), with the advice when the
// versions differ (program text).
std::string WrongDbVersionText(const std::string& connectString, std::int64_t found, int dialect,
                               std::int64_t required);

// Brings a connected database of an earlier generation up to date with the
// upgrade script this build carries (the same steps scripts/run takes).
// Raises EIBError with the failing statement.
void UpgradeDatabase(TIBDatabase& db);
