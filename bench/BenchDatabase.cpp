#include "bench/BenchDatabase.h"

#include "platform/IBScript.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

std::string BenchSetting(const std::string& name) {
    if (const char* v = std::getenv(name.c_str()); v && *v) return v;
    std::ifstream conf(std::string(MEROVO_SOURCE_DIR) + "/scripts/merovo.conf");
    for (std::string line; std::getline(conf, line);)
        if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
    return {};
}

TBenchDatabase::TBenchDatabase()
    : path_(BenchSetting("FIREBIRD_DATA_DIR") + "/tests/bench-" + std::to_string(getpid()) + ".fdb") {
    Connect(db_);
    db_.Params.SetValue("page_size", "8192");
    // MEROVO_BENCH_FORCED_WRITES=0: off, to see what the disk's flushes cost.
    const char* forced = std::getenv("MEROVO_BENCH_FORCED_WRITES");
    if (forced && std::string(forced) == "0") db_.Params.SetValue("force_write", "0");
    db_.CreateDatabase();
    db_.Params.Remove("page_size");
    db_.Params.Remove("force_write");
    std::ifstream schema(std::string(MEROVO_SOURCE_DIR) + "/common/schema/merovo.sql");
    std::stringstream text;
    text << schema.rdbuf();
    ExecuteSqlScript(db_, text.str());
    std::cout << "database " << path_ << ", forced writes " << (db_.ForcedWrites() ? "on" : "off") << "\n";
}

TBenchDatabase::~TBenchDatabase() {
    try {
        if (!db_.Connected()) db_.Open();
        db_.DropDatabase();
    } catch (const EIBError& e) {
        std::cerr << "benchmark database not dropped: " << e.what() << "\n";
    }
}

void TBenchDatabase::Connect(TIBDatabase& db) const {
    db.DatabaseName = "LocalHost:" + path_;
    db.Params.SetValue("user_name", "SYSDBA");
    db.Params.SetValue("password", BenchSetting("FIREBIRD_SYSDBA_PASSWORD"));
}
