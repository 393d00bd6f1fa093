// A database of a benchmark's own on the real server (127.0.0.1), made from
// the schema script with forced writes on, as a new database has them
// (MEROVO_BENCH_FORCED_WRITES=0 turns them off), and dropped again at the end. The server's password and data folder come from
// FIREBIRD_SYSDBA_PASSWORD and FIREBIRD_DATA_DIR, else from
// scripts/merovo.conf.
#pragma once

#include "platform/IBClient.h"

#include <string>

class TBenchDatabase {
public:
    // Raises EIBError when the server refuses.
    TBenchDatabase();
    ~TBenchDatabase(); // drops the database; a failure is only reported
    TBenchDatabase(const TBenchDatabase&) = delete;
    TBenchDatabase& operator=(const TBenchDatabase&) = delete;

    TIBDatabase& Db() { return db_; }
    const std::string& Path() const { return path_; }
    // Another attachment to the same database, with the SYSDBA login.
    void Connect(TIBDatabase& db) const;

private:
    std::string path_;
    TIBDatabase db_;
};

// A setting of the scripts: the environment, else scripts/merovo.conf.
std::string BenchSetting(const std::string& name);
