// The database of a benchmark: made from the schema script on the real
// server with forced writes on, in the test folder of the server's data, and
// dropped at the end. The server's password and data folder come from
// FIREBIRD_SYSDBA_PASSWORD and FIREBIRD_DATA_DIR, else from
// scripts/merovo.conf.
#pragma once

#include "platform/IBClient.h"
#include "platform/IBScript.h"

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

inline std::string BenchSetting(const std::string& name) {
    if (const char* v = std::getenv(name.c_str()); v && *v) return v;
    std::ifstream conf(std::string(MEROVO_SOURCE_DIR) + "/scripts/merovo.conf");
    for (std::string line; std::getline(conf, line);)
        if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
    return {};
}

// The SYSDBA login on the database file at `path`.
inline void ConnectBenchDatabase(TIBDatabase& db, const std::string& path) {
    db.DatabaseName = "LocalHost:" + path;
    db.Params.SetValue("user_name", "SYSDBA");
    db.Params.SetValue("password", BenchSetting("FIREBIRD_SYSDBA_PASSWORD"));
}

// Creates "<data>/tests/bench-<pid>.fdb" with the schema and stays attached;
// false (with the reason on standard error) when the server refused.
inline bool CreateBenchDatabase(TIBDatabase& db) {
    const std::string path = BenchSetting("FIREBIRD_DATA_DIR") + "/tests/bench-" + std::to_string(getpid()) + ".fdb";
    ConnectBenchDatabase(db, path);
    db.Params.SetValue("page_size", "8192");
    try {
        db.CreateDatabase(); // forced writes are on for a new database
        std::ifstream schema(std::string(MEROVO_SOURCE_DIR) + "/common/schema/merovo.sql");
        std::stringstream text;
        text << schema.rdbuf();
        ExecuteSqlScript(db, text.str());
        std::cout << "database " << path << ", forced writes " << (db.ForcedWrites() ? "on" : "off") << "\n";
        return true;
    } catch (const EIBError& e) {
        std::cerr << "cannot make the benchmark's database: " << e.what() << "\n";
        return false;
    }
}

// Runs a block of PSQL with positional parameters, in one transaction.
inline void RunBenchBlock(TIBDatabase& db, const std::string& block, std::initializer_list<int> params) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetParamCheck(false);
    q.SetSQL(block);
    q.Prepare();
    std::size_t i = 0;
    for (int p : params) q.Params(i++).SetInteger(p);
    q.ExecQuery();
    tr.Commit();
}

inline void DropBenchDatabase(TIBDatabase& db) {
    try {
        db.DropDatabase();
    } catch (const EIBError& e) {
        std::cerr << "benchmark database not dropped: " << e.what() << "\n";
    }
}
