#include "tests/support/TestDatabase.h"

#include "platform/CodePage.h"
#include "platform/IBScript.h"
#include "tests/support/PrivateFirebird.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ConfValue(const std::string& name) {
    if (const char* v = std::getenv(name.c_str()); v && *v) return v;
    std::ifstream in(std::string(MEROVO_SOURCE_DIR) + "/scripts/merovo.conf");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
    return {};
}

} // namespace

const TTestServer& TestServer() {
    static const TTestServer server{"SYSDBA", ConfValue("FIREBIRD_SYSDBA_PASSWORD"),
                                    ConfValue("FIREBIRD_DATA_DIR") + "/tests"};
    return server;
}

std::string SchemaScriptPath() { return std::string(MEROVO_SOURCE_DIR) + "/common/schema/merovo.sql"; }
const char* EarlierGenerationScript() {
    return R"(
SET TERM ^ ;
CREATE OR ALTER TRIGGER DocCard_Fill FOR DocCard ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (NEW.AccID IS NULL OR NEW.AccMemID IS NULL) THEN
    NEW.PersonID = NULL;
  ELSE
    NEW.PersonID = NEW.AccID * 100 + NEW.AccMemID;
  IF (NEW.DocType BETWEEN 50 AND 69) THEN
    NEW.DiscSuma = COALESCE(NEW.Suma * NEW.Discount / 100, 0);
  ELSE
    NEW.DiscSuma = 0;
  NEW.Znak = SIGN(NEW.Suma);
END^
SET TERM ; ^
DROP FUNCTION DiscountValue;
DROP TABLE FoldedPayments;
DROP TABLE StagedRecords;
DROP INDEX DocCard_Data_Desc;
DROP INDEX EventCard_Data_Desc;
DROP INDEX DocH_Ecr_DocUniqID;
DROP INDEX DocH_DocUniqID_Desc;
DROP INDEX TrnLines_DocSrvID;
ALTER TABLE AccTypes ALTER COLUMN LimTr SET DEFAULT 0, ALTER COLUMN LimDay SET DEFAULT 0, ALTER COLUMN LimWeek SET DEFAULT 0;
ALTER TABLE Accounts ALTER COLUMN LimTr SET DEFAULT 0, ALTER COLUMN LimDay SET DEFAULT 0, ALTER COLUMN LimWeek SET DEFAULT 0;
UPDATE Config SET DB_Version = DB_Version - 1;
INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'earlier');
INSERT INTO Accounts (AccID, AccType, LimDay) VALUES (10, 1, 0);
INSERT INTO DocCard (TransID, DocType, AccID, Suma, Discount) VALUES (1, 50, 10, 4.265, 50);
INSERT INTO DocCard (TransID, DocType, AccID, Suma, Discount) VALUES (2, 52, 10, 0.05, 10);
INSERT INTO DocCard (TransID, DocType, AccID, Suma) VALUES (3, 1, 10, 4.27);
COMMIT;
)";
}

std::string UpgradeScriptPath() { return std::string(MEROVO_SOURCE_DIR) + "/common/schema/upgrade.sql"; }

std::string NewTestDatabasePath() {
    static std::atomic<int> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return TestServer().DataDir + "/test-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" +
           std::to_string(stamp % 1000000007) + ".fdb";
}

TTestDatabase::TTestDatabase(bool withSchema) : TTestDatabase(NewTestDatabasePath(), withSchema) {}

TTestDatabase::TTestDatabase(std::string path, bool withSchema)
    : TTestDatabase("LocalHost", std::move(path), withSchema) {}

TTestDatabase::TTestDatabase(const TPrivateFirebird& server, bool withSchema)
    : TTestDatabase(server.ServerName(), server.NewDatabasePath(), withSchema) {}

TTestDatabase::TTestDatabase(const TPrivateFirebird& server, std::string path, bool withSchema)
    : TTestDatabase(server.ServerName(), std::move(path), withSchema) {}

TTestDatabase::TTestDatabase(std::string server, std::string path, bool withSchema)
    : server_(std::move(server)), path_(std::move(path)) {
    owner_.DatabaseName = ConnectString();
    owner_.Params.SetValue("user_name", TestServer().User);
    owner_.Params.SetValue("password", TestServer().Password);
    owner_.Params.SetValue("page_size", "8192");
    owner_.Params.SetValue("force_write", "0");
    owner_.CreateDatabase();
    if (withSchema) ExecuteSqlScript(owner_, ReadFileBytes(SchemaScriptPath()));
    owner_.Close();
}

TTestDatabase::~TTestDatabase() {
    owner_.Params.Remove("page_size");
    owner_.Params.Remove("force_write");
    // A program the test killed leaves its attachments to the server for a
    // moment, and the database cannot be dropped while they last.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        try {
            if (!owner_.Connected()) owner_.Open();
            owner_.DropDatabase();
            return;
        } catch (const EIBError& e) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "test database " << path_ << " not dropped: " << e.what();
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

void TTestDatabase::Connect(TIBDatabase& db) const {
    db.DatabaseName = ConnectString();
    db.Params.SetValue("user_name", TestServer().User);
    db.Params.SetValue("password", TestServer().Password);
    db.Open();
}

TServerTempDir::TServerTempDir() {
    // The server runs as a user of its own.
    chmod(Path().c_str(), 0777);
}

bool DropTestDatabaseFile(const std::string& path) {
    TIBDatabase db;
    db.DatabaseName = "LocalHost:" + path;
    db.Params.SetValue("user_name", TestServer().User);
    db.Params.SetValue("password", TestServer().Password);
    try {
        db.Open();
        db.DropDatabase();
        return true;
    } catch (const EIBError&) {
        return false;
    }
}

std::vector<std::string> UserTables(TIBDatabase& db) {
    TIBTransaction t(db, kTpbReadCommitted);
    t.StartTransaction();
    TIBSQL q(t);
    q.SetSQL("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
             "AND RDB$VIEW_BLR IS NULL ORDER BY 1");
    std::vector<std::string> names;
    for (q.ExecQuery(); !q.Eof(); q.Next()) names.push_back(q.Fields(0).AsString());
    t.Commit();
    return names;
}

std::vector<std::string> TableRows(TIBDatabase& db, const std::string& table) {
    TIBTransaction t(db, kTpbReadCommitted);
    t.StartTransaction();
    TIBSQL q(t);
    q.SetSQL("SELECT * FROM " + table);
    std::vector<std::string> rows;
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
        std::string row;
        for (std::size_t i = 0; i < q.FieldCount(); ++i)
            row += (q.Fields(i).IsNull() ? std::string("<null>") : q.Fields(i).AsString()) + "|";
        rows.push_back(std::move(row));
    }
    t.Commit();
    std::sort(rows.begin(), rows.end());
    return rows;
}

namespace {

class TSharedDatabaseEnvironment : public ::testing::Environment {
public:
    void TearDown() override { Database.reset(); }
    std::unique_ptr<TTestDatabase> Database;
};

} // namespace

TTestDatabase& SharedTestDatabase() {
    static TSharedDatabaseEnvironment* env = [] {
        auto* e = new TSharedDatabaseEnvironment;
        ::testing::AddGlobalTestEnvironment(e); // gtest owns it
        return e;
    }();
    if (!env->Database) env->Database = std::make_unique<TTestDatabase>();
    return *env->Database;
}

void ExecuteCommitted(TIBDatabase& db, const std::string& sql) {
    TIBTransaction t(db, kTpbReadCommitted);
    t.StartTransaction();
    db.ExecuteImmediate(t, sql);
    t.Commit();
}

std::int64_t OpenTransactionsOf(TIBDatabase& monitor, TIBDatabase& of) {
    const std::string id = CommittedColumn(of, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE").at(0);
    return std::stoll(
        CommittedColumn(monitor, "SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID = " + id).at(0));
}

void CutAttachment(TIBDatabase& victim) {
    // The server names the attachment's client end "address/port".
    const std::string address = CommittedColumn(victim, "SELECT MON$REMOTE_ADDRESS FROM MON$ATTACHMENTS "
                                                        "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION")
                                    .at(0);
    const std::size_t slash = address.rfind('/');
    if (slash == std::string::npos) throw std::runtime_error("no port in the attachment's address: " + address);
    const int port = std::stoi(address.substr(slash + 1));
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
        int localPort = -1;
        if (local.ss_family == AF_INET) localPort = ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);
        if (local.ss_family == AF_INET6) localPort = ntohs(reinterpret_cast<sockaddr_in6&>(local).sin6_port);
        if (localPort == port) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
    throw std::runtime_error("the attachment's socket is not in this process: " + address);
}

TRowsRead RowsRead(TIBDatabase& db, const std::vector<std::string>& tables) {
    std::string list;
    for (const std::string& t : tables)
        list += (list.empty() ? "'" : ", '") + t + "'";
    TIBTransaction t(db, kTpbReadCommitted);
    t.StartTransaction();
    TIBSQL q(t);
    if (tables.empty())
        q.SetSQL("SELECT R.MON$RECORD_SEQ_READS, R.MON$RECORD_IDX_READS "
                 "FROM MON$ATTACHMENTS A JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = A.MON$STAT_ID "
                 "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    else
        q.SetSQL("SELECT COALESCE(SUM(R.MON$RECORD_SEQ_READS), 0), COALESCE(SUM(R.MON$RECORD_IDX_READS), 0) "
                 "FROM MON$ATTACHMENTS A JOIN MON$TABLE_STATS T ON T.MON$STAT_ID = A.MON$STAT_ID "
                 "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID "
                 "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION AND T.MON$TABLE_NAME IN (" + list + ")");
    q.ExecQuery();
    TRowsRead r{q.Fields(0).AsInt64(), q.Fields(1).AsInt64()};
    q.Close();
    t.Commit();
    return r;
}

std::vector<std::string> CommittedColumn(TIBDatabase& db, const std::string& sql) {
    TIBTransaction t(db, kTpbReadCommitted);
    t.StartTransaction();
    TIBSQL q(t);
    q.SetSQL(sql);
    std::vector<std::string> rows;
    for (q.ExecQuery(); !q.Eof(); q.Next())
        rows.push_back(q.Fields(0).IsNull() ? "<null>" : Win1251ToUtf8(q.Fields(0).AsString()));
    return rows;
}
