// The database routines the programs share: reading [Database] of
// MEROVO.INI, connecting with retries, the version check against table
// Config, the database log (table Log) and the card event rows (EventCard),
// staging one ECR sale line (TrnLines), the insert of a numbered document
// header, running a statement with retries on lock conflicts, the check
// that ECRs are described in Kasi, and the server's clock. Main thread only.
//
// Failures: ConnectDatabase and AddTrnLine raise; AddLogLine and
// AddEventLine never raise (they log); GetDBVersion, CheckECRsInDB,
// ServerNow and ServerNowIn tell a failure (logged) from a result.
#pragma once

#include "common/IbDbCfg.h"
#include "common/MerovoMsg.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/IBClient.h"
#include "platform/IniFile.h"

#include <cstdint>
#include <optional>
#include <string>

// What a program passes as the default database path.
inline const std::string kDefaultDatabaseName = "/var/lib/firebird/3.0/data/merovo/MEROVO.FDB";

// [Database] of MEROVO.INI: ServerName ("LOCALHOST" when missing or empty),
// DatabaseName (the default when missing), Protocol (pkLocal when missing,
// empty or unknown).
void ReadDBSettings(const TIniFile& ini, std::string& server, TIbProtocol& protocol, std::string& path,
                    const std::string& defaultPath);

// The login a program starts with when it has none of its own: [Database]
// DefaultUser and DefaultPassword of MEROVO.INI, empty when missing (the
// login dialog then asks).
void ReadDefaultLogin(const TIniFile& ini, std::string& userName, std::string& password);

// How long a connection attempt may wait for the database server to answer
// (TIBDatabase::ConnectTimeout): [Database] ConnectTimeout of MEROVO.INI in
// seconds, kDefaultConnectTimeout when missing or not a number above 0.
inline constexpr int kDefaultConnectTimeout = 15;
int ReadConnectTimeout(const TIniFile& ini);

// Connects. A remote database gets one attempt. A database on this machine
// gets up to `tries` attempts `pauseMs` apart: server errors are retried,
// except a refused login (335544472), which goes to the caller at once as
// does every other failure; the last attempt's error goes to the caller.
void ConnectDatabase(TIBDatabase& db, int tries, int pauseMs);

// The version stored in Config for the program key (upper-cased): 0 when
// the database has no such row or no table Config; nullopt when it could not
// be read (the error is in the log file).
std::optional<std::int64_t> GetDBVersion(TIBDatabase& db, const std::string& programKey);

// The database log switch (on at start); AddLogLine writes only while on.
void SetDatabaseLog(bool on);
bool DatabaseLog();

// The statement and the transaction of the database log (or of the card
// event rows). Logging commits only its own transaction, so a log row never
// commits half of the caller's work. The transaction stays open and is
// committed with retained context after each row.
class TDBLogQuery {
public:
    explicit TDBLogQuery(TIBDatabase& db) : Transaction(db, kTpbReadCommitted), Query(Transaction) {}
    TIBTransaction Transaction;
    TIBSQL Query;
};

// One row of table Log: the ECR's logical number, its serial number and
// block counter, the message's Set, Cop and Err (or a result code), a text
// describing it, and the server's line and document numbers.
void AddLogLine(TDBLogQuery& log, int ecr, int id, int blockNo, int st, int cop, int errc,
                const std::string& buff, int docLine, int docSrvID);
// The same row on the query's transaction, without a commit, so that it
// commits with what the caller writes beside it; raises what failed.
// Nothing while the database log is off.
void InsertLogLine(TIBSQL& query, int ecr, int id, int blockNo, int st, int cop, int errc, const std::string& buff,
                   int docLine, int docSrvID);

// The total of a staged line: price rounded to the ECR's precision (two
// decimals when priceHasDecimals, else whole units), times the quantity,
// rounded to that precision again (halves away from zero).
Currency TrnLineTotal(Currency cena, Currency qty, bool priceHasDecimals);

// One row of TrnLines, committed with retained context on the query's
// transaction (started when not active). Raises after logging.
void AddTrnLine(TIBSQL& query, int ecr, bool priceHasDecimals, int docSrvID, int docLine, std::int64_t plu,
                Currency cena, Currency qty, int trnCode, int trnVAT);

// Executes the query; a lock, update or read conflict (any code of the
// status vector; a read conflict comes only to a transaction without record
// versions) is retried after pauseMs, up to `tries` executions (tries < 0
// means 10, pauseMs < 0 means 0). Other database errors are logged (with
// the statement) when logErrors, and passed on.
void TryExecQuery(TIBSQL& query, int pauseMs, int tries, bool logErrors);

// Runs the insert of a document header (DocH, OrderH) that takes its number
// in the statement itself: "VALUES(GEN_ID(DOC_ID_GEN,1),...) RETURNING
// DocUniqID". Gives the number. So no number exists without its row: a
// reader that waits for the open rows below a number sees every posting.
std::int64_t InsertNumberedDocument(TIBSQL& insert);

// Which of the wanted ECRs have no row in Kasi. False (and missing empty)
// when the database could not be read; the error is in the log file.
bool CheckECRsInDB(TIBDatabase& db, const TEcrSet& wanted, TEcrSet& missing);

// A column's value as a 64-bit integer: a BIGINT as it is, anything else
// from its text (0 when that is not a whole number).
std::int64_t FieldAsInt64(const TIBValue& field);

// The server's current time: the local clock when the database is not
// connected (ServerNowIn: the transaction not active); nullopt on an error,
// which goes to the log file.
std::optional<TDateTime> ServerNow(TIBDatabase& db);
std::optional<TDateTime> ServerNowIn(TIBTransaction& transaction);

// One row of EventCard (a refused card request): AccID 0 and a missing card
// are stored as NULL; AccMemID is PersonID mod 100. Never raises.
void AddEventLine(TDBLogQuery& log, int docSrvID, int ecrID, int errCode, int docType, std::int64_t accID,
                  std::optional<int> cardID, Currency suma, std::int64_t personID);
