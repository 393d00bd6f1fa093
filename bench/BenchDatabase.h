// The database of a benchmark: a database of its own on the real server,
// made from the schema script with forced writes on (as an installation's
// is), dropped at the end. The server's password and data folder come from
// FIREBIRD_SYSDBA_PASSWORD and FIREBIRD_DATA_DIR, else from
// scripts/merovo.conf (MEROVO_SOURCE_DIR is set by bench/CMakeLists.txt).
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

// Sets the connect string and the SYSDBA login of a connection to the database at path.
inline void BenchConnect(TIBDatabase& db, const std::string& path) {
    db.DatabaseName = "LocalHost:" + path;
    db.Params.SetValue("user_name", "SYSDBA");
    db.Params.SetValue("password", BenchSetting("FIREBIRD_SYSDBA_PASSWORD"));
}

class TBenchDatabase {
public:
    // Creates the database and stays connected through Db; false in Made()
    // when the server refused (the reason is on stderr).
    TBenchDatabase() : path_(BenchSetting("FIREBIRD_DATA_DIR") + "/tests/bench-" + std::to_string(getpid()) + ".fdb") {
        BenchConnect(Db, path_);
        Db.Params.SetValue("page_size", "8192");
        try {
            Db.CreateDatabase(); // forced writes are on for a new database
            std::ifstream schema(std::string(MEROVO_SOURCE_DIR) + "/common/schema/merovo.sql");
            std::stringstream text;
            text << schema.rdbuf();
            ExecuteSqlScript(Db, text.str());
            made_ = true;
            std::cout << "database " << path_ << ", forced writes " << (Db.ForcedWrites() ? "on" : "off") << "\n";
        } catch (const EIBError& e) {
            std::cerr << "cannot make the benchmark's database: " << e.what() << "\n";
        }
    }
    ~TBenchDatabase() {
        try {
            if (Db.Connected()) Db.DropDatabase();
        } catch (const EIBError& e) {
            std::cerr << "benchmark database not dropped: " << e.what() << "\n";
        }
    }
    TBenchDatabase(const TBenchDatabase&) = delete;
    TBenchDatabase& operator=(const TBenchDatabase&) = delete;

    bool Made() const { return made_; }
    const std::string& Path() const { return path_; }

    // Runs a statement (a block of PSQL with positional parameters) in one transaction.
    void Run(const std::string& sql, std::initializer_list<int> params = {}) {
        TIBTransaction tr(Db, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetParamCheck(false);
        q.SetSQL(sql);
        q.Prepare();
        std::size_t i = 0;
        for (int p : params)
            q.Params(i++).SetInteger(p);
        q.ExecQuery();
        tr.Commit();
    }

    TIBDatabase Db;

private:
    std::string path_;
    bool made_ = false;
};
