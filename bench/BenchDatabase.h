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

// A file of the benchmark in the test folder of the server's data, which
// the server can write: "<data>/tests/bench-<pid><name>".
inline std::string BenchFile(const std::string& name) {
    return BenchSetting("FIREBIRD_DATA_DIR") + "/tests/bench-" + std::to_string(getpid()) + name;
}

// Creates the database BenchFile(name + ".fdb") with the schema and stays
// attached; false (with the reason on standard error) when the server refused.
inline bool CreateBenchDatabase(TIBDatabase& db, const std::string& name = "") {
    const std::string path = BenchFile(name + ".fdb");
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

// Five account types and `accounts` accounts 1..n, each with its holder
// ("Holder n", "Account of holder n"); states 0..6 in turn.
inline void FillAccountsWithHolders(TIBDatabase& db, int accounts) {
    RunBenchBlock(db,
                  "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN "
                  "WHILE (I <= 5) DO BEGIN INSERT INTO AccTypes (TypeID, AccName) VALUES (:I, 'Type ' || :I); "
                  "I = I + 1; END END",
                  {});
    RunBenchBlock(db,
                  "EXECUTE BLOCK (N INTEGER = ?) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO BEGIN "
                  "INSERT INTO Accounts (AccID, AccType, Saldo, Overdraft, Holds, Block, ExpDate, LA, LimTr, "
                  "LimDay, LimWeek, Oborot, DiscOborot) VALUES (:I, 1 + MOD(:I, 5), MOD(:I, 1000) + 0.25, 50, 5, "
                  "MOD(:I, 7), DATEADD(MOD(:I, 900) DAY TO DATE '2024-01-01'), MOD(:I, 2), 100, 200, 500, "
                  ":I / 10.0, :I / 100.0); "
                  "INSERT INTO Members (PersonID, AccID, AccMemID, Name, Komentar) VALUES (:I * 100, :I, 0, "
                  "'Holder ' || :I, 'Account of holder ' || :I); I = I + 1; END END",
                  {accounts});
}

// Account type 1 and accounts 1..n that the card service grants (limits of
// 1,000 a payment and large day and week limits, so that both turnovers are
// read), each with its holder ("Holder n") and card ("C<n>", card n), and
// the labels of the receipt lines.
inline void FillCardAccounts(TIBDatabase& db, int accounts) {
    RunBenchBlock(db,
                  "EXECUTE BLOCK (N INTEGER = ?) AS DECLARE I INTEGER = 1; BEGIN "
                  "INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'Staff'); "
                  "WHILE (I <= N) DO BEGIN "
                  "INSERT INTO Accounts (AccID, AccType, Saldo, LimTr, LimDay, LimWeek) "
                  "VALUES (:I, 1, 100000000, 1000, 1000000000, 1000000000); "
                  "INSERT INTO Members (AccID, AccMemID, Name) VALUES (:I, 0, 'Holder ' || :I); "
                  "INSERT INTO Cards (CardID, CardNum, AccID, AccMemID) VALUES (:I, 'C' || :I, :I, 0); "
                  "I = I + 1; END "
                  "INSERT INTO Labels (RecNo, Name, Available, DocSrvID, Selected) "
                  "VALUES (1, 'YName:', 'YLeft:', 'YDoc:', 'Y'); END",
                  {accounts});
}

// The plain way to read a statement: every column of every row with its
// typed getter. Returns the rows read.
template <typename TKeep> std::size_t PlainFetch(TIBSQL& q, TKeep keep) {
    std::size_t rows = 0;
    for (q.ExecQuery(); !q.Eof(); q.Next(), ++rows) {
        for (std::size_t i = 0; i < q.FieldCount(); ++i) {
            const TIBValue& c = q.Fields(i);
            if (c.IsNull()) continue;
            switch (c.Type()) {
            case TIBFieldType::SmallInt:
            case TIBFieldType::Integer:
            case TIBFieldType::BigInt: keep(c.AsScaled(c.Scale())); break;
            case TIBFieldType::Double: keep(c.AsDouble()); break;
            case TIBFieldType::Date:
            case TIBFieldType::Timestamp: keep(c.AsDateTime()); break;
            default: keep(c.AsString()); break;
            }
        }
    }
    q.Close();
    return rows;
}

inline void DropBenchDatabase(TIBDatabase& db) {
    try {
        db.DropDatabase();
    } catch (const EIBError& e) {
        std::cerr << "benchmark database not dropped: " << e.what() << "\n";
    }
}
