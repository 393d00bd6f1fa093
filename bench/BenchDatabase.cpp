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

bool CreateBenchDatabase(TIBDatabase& db, const std::string& name) {
    const std::string path =
        BenchSetting("FIREBIRD_DATA_DIR") + "/tests/" + name + "-" + std::to_string(getpid()) + ".fdb";
    db.DatabaseName = "LocalHost:" + path;
    db.Params.SetValue("user_name", "SYSDBA");
    db.Params.SetValue("password", BenchSetting("FIREBIRD_SYSDBA_PASSWORD"));
    db.Params.SetValue("page_size", "8192");
    try {
        db.CreateDatabase(); // forced writes are on for a new database
        db.Params.Remove("page_size");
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

void DropBenchDatabase(TIBDatabase& db) {
    try {
        db.DropDatabase();
    } catch (const EIBError& e) {
        std::cerr << "benchmark database not dropped: " << e.what() << "\n";
    }
}
