// A database of a benchmark's own on the real server, made from the schema
// script with forced writes on (as a new database is), and dropped by the
// caller at the end. The server's password and data folder come from
// FIREBIRD_SYSDBA_PASSWORD and FIREBIRD_DATA_DIR, else from
// scripts/merovo.conf. MEROVO_SOURCE_DIR is set by the build.
#pragma once

#include "platform/IBClient.h"
#include "platform/IBScript.h"

#include <cstdlib>
#include <fstream>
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

// The connect string and SYSDBA login of a database file.
inline void BenchLogin(TIBDatabase& db, const std::string& path) {
    db.DatabaseName = "LocalHost:" + path;
    db.Params.SetValue("user_name", "SYSDBA");
    db.Params.SetValue("password", BenchSetting("FIREBIRD_SYSDBA_PASSWORD"));
}

// Creates "<data dir>/tests/bench-<name>-<pid>.fdb" with the schema and
// leaves db attached to it; returns the path. Raises EIBError.
inline std::string CreateBenchDatabase(TIBDatabase& db, const std::string& name) {
    const std::string path =
        BenchSetting("FIREBIRD_DATA_DIR") + "/tests/bench-" + name + "-" + std::to_string(getpid()) + ".fdb";
    BenchLogin(db, path);
    db.Params.SetValue("page_size", "8192");
    db.CreateDatabase(); // forced writes are on for a new database
    db.Params.Remove("page_size");
    std::ifstream schema(std::string(MEROVO_SOURCE_DIR) + "/common/schema/merovo.sql");
    std::stringstream text;
    text << schema.rdbuf();
    ExecuteSqlScript(db, text.str());
    return path;
}
