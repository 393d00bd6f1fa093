// The database of a benchmark: made from the schema script on the real
// server, with forced writes on (as a new database has them), and dropped
// at the end. The server's password and data folder come from
// FIREBIRD_SYSDBA_PASSWORD and FIREBIRD_DATA_DIR, else scripts/merovo.conf.
#pragma once

#include "platform/IBClient.h"

#include <string>

std::string BenchSetting(const std::string& name);

// Creates the database "<data folder>/tests/<name>-<pid>.fdb" from the
// schema and stays connected; false (with the reason on stderr) when the
// server refuses.
bool CreateBenchDatabase(TIBDatabase& db, const std::string& name);
// Drops it; a failure goes to stderr.
void DropBenchDatabase(TIBDatabase& db);
