// Databases for the tests that need one: a fresh database made from the
// schema script on the real server (127.0.0.1), dropped again afterwards.
// Names are unique, so test programs running in parallel never meet. The
// server's SYSDBA password and data folder come from the environment that
// scripts/test sets (FIREBIRD_SYSDBA_PASSWORD, FIREBIRD_DATA_DIR), else
// from scripts/merovo.conf.
#pragma once

#include "platform/IBClient.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <string>
#include <vector>

class TPrivateFirebird;

struct TTestServer {
    std::string User;     // SYSDBA
    std::string Password;
    std::string DataDir;  // the folder for test databases (the server's user can write it)
};
const TTestServer& TestServer();

// The schema script of the system's database, and the one that brings a
// database of an earlier schema up to date.
std::string SchemaScriptPath();
std::string UpgradeScriptPath();

// What makes a database of the schema one of the generation before it: its
// versions, the discount value in floating point, limits that default to
// 0, no table of folded payments, no descending indexes of the card
// operations; account 10 with a stored day limit of 0, a discount booked on
// 4.265 at 50 % (stored 4.27, and 2.13 as the service of that generation
// valued the unrounded amount), one of 0.05 at 10 % and a card payment of
// 4.27 (documents 1-3).
const char* EarlierGenerationScript();

// A unique path for a test database file that does not exist yet.
std::string NewTestDatabasePath();

class TTestDatabase {
public:
    // Creates the database (forced writes off: tests need no durability) and
    // runs the schema script in it. Raises EIBError when the server refuses.
    explicit TTestDatabase(bool withSchema = true);
    // The same at a path of the test's choosing (in a TServerTempDir).
    explicit TTestDatabase(std::string path, bool withSchema = true);
    // The same on a private server of the test's, which must outlive it and
    // be running when it is destroyed.
    explicit TTestDatabase(const TPrivateFirebird& server, bool withSchema = true);
    // The same at a path of the test's choosing (on a file system of its own).
    TTestDatabase(const TPrivateFirebird& server, std::string path, bool withSchema = true);
    ~TTestDatabase(); // drops the database
    TTestDatabase(const TTestDatabase&) = delete;
    TTestDatabase& operator=(const TTestDatabase&) = delete;

    const std::string& Path() const { return path_; }
    std::string ConnectString() const { return server_ + ":" + path_; }

    // Sets the database's connect string and the SYSDBA login, and opens it.
    void Connect(TIBDatabase& db) const;

private:
    TTestDatabase(std::string server, std::string path, bool withSchema);

    std::string server_; // the connect string's part before the path
    std::string path_;
    TIBDatabase owner_;
};

// A temporary folder that the database server can write into, for the
// files it makes (backups, restored databases), removed with everything in
// it afterwards.
class TServerTempDir : public TTempDir {
public:
    TServerTempDir();
};

// Drops the database file at `path` through the server; false when it
// cannot be attached (it is not there).
bool DropTestDatabaseFile(const std::string& path);

// The database's own tables (no views, no system tables), by name.
std::vector<std::string> UserTables(TIBDatabase& db);
// Every row of the table as one text of its values (blobs as their bytes),
// sorted: two tables hold the same rows when these are equal.
std::vector<std::string> TableRows(TIBDatabase& db, const std::string& table);

// Runs a statement that needs no parameters in a transaction of its own and
// commits it. Raises EIBError.
void ExecuteCommitted(TIBDatabase& db, const std::string& sql);

// The first column of every row of a query (Windows-1251 text), as another
// operator sees it: read in a read-committed transaction of its own. Texts
// come back as UTF-8, NULL as "<null>".
std::vector<std::string> CommittedColumn(TIBDatabase& db, const std::string& sql);

// The rows this attachment has read so far, as the server counts them
// (MON$): in a table's natural order (Seq) and through an index (Idx), of
// the tables named (upper-case names), or of every table when none is. The
// difference of two readings is what the statements between them read. Each
// reading is a transaction of its own (the monitoring tables' snapshot lasts
// one).
struct TRowsRead {
    std::int64_t Seq = 0, Idx = 0;
    std::int64_t All() const { return Seq + Idx; }
};
TRowsRead RowsRead(TIBDatabase& db, const std::vector<std::string>& tables = {});

// The transactions that `of`, an attachment of this process, holds open at
// the server now, as `monitor` (another attachment) sees them.
std::int64_t OpenTransactionsOf(TIBDatabase& monitor, TIBDatabase& of);

// Cuts the network connection of `victim`, an attachment of this process, as
// a server that goes away does: its socket is shut down, so every further
// call on it fails with the client's read or write error. The server sees a
// client that left; nothing else on it is touched (deleting the row of
// MON$ATTACHMENTS would do the same, but risks the shared server under a
// parallel suite). Raises EIBError, or std::runtime_error when the socket is
// not found.
void CutAttachment(TIBDatabase& victim);

// One database for the whole test program, made on first use and dropped
// when the program's tests end.
TTestDatabase& SharedTestDatabase();
