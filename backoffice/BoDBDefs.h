// backoffice's database routines: its four connection protocols, the
// [Database] section of MEROVO.INI read and written back, connection strings
// built and split, the login through the common login dialog, the version
// check against table Config, the server's clock, the first free number of a
// key column and two field helpers. Everything in backoffice that names a
// protocol, builds or splits a connection string or needs the server's time
// goes through here. Main thread only.
//
// A local database is reached through the running server ("LocalHost:" and
// the path) like everywhere else in the system, never opened inside the
// program: that would pass by the server's login check and fight the server
// for the file. SplitDatabaseName reads such a string back as Local.
#pragma once

#include "platform/IBClient.h"
#include "platform/IBDataSet.h"
#include "platform/IBServices.h"
#include "platform/IniFile.h"

#include <cstdint>
#include <string>

namespace backoffice {

// Numbers as MEROVO.INI and the forms keep them.
enum TIbProtocol { pkLocal = 0, pkTCP = 1, pkNetBEUI = 2, pkSPX = 3 };

// "Local", "TCP/IP", "NetBEUI", "SPX"; EConvertError "Unknown protocol" for another number.
std::string ProtocolToStr(int protocol);
// Upper-cased: "NETBEUI" 2, "SPX" 3, and every other name as the services
// read it (common/IbDbCfg.h): "LOCAL" or empty 0, "TCP/IP" and "NETWORK" 1;
// EConvertError "Unknown protocol" for anything else.
TIbProtocol StrToProtocol(const std::string& text);

// [Database]: ServerName (empty when missing), DatabaseName (defaultPath
// when missing) and Protocol (Local when missing or not a protocol's name),
// the texts cut to 255 characters.
void ReadDBSettings(const TIniFile& ini, std::string& server, const std::string& defaultPath, TIbProtocol& protocol,
                    std::string& path);
// Where the database is, as [Database] says it.
struct TDBPlace {
    std::string Server, Path;
    int Protocol = pkLocal;
    bool operator==(const TDBPlace&) const = default;
};
// Writes those of the three keys that this program changed: `now` against
// `before` (what it read from the file or last wrote there), into the file
// as it is now (Protocol "Local" for a number that names none). The file is
// shared: what another program wrote meanwhile, and what this one did not
// change ("Protocol=Network" included), stays. False when the file could
// not be saved.
bool WriteDBSettings(TIniFile& ini, const TDBPlace& before, const TDBPlace& now);

// The connection string of a protocol: Local "LocalHost:" + path, TCP/IP
// server + ":" + path, NetBEUI "\\" + server + "\" + path, SPX server + "@"
// + path. EConvertError "Unknown protocol!" for another number.
std::string BuildDatabaseName(const std::string& server, const std::string& path, int protocol);
// The connection string (trimmed) split: "srv@path" SPX; "\\srv\path"
// NetBEUI; a drive path ("C:\...") or a path of this machine ("/...", or
// after "LocalHost:") Local with an empty server; "srv:path" TCP/IP.
// Server and path are cut to 255 characters. EConvertError "Unknown
// protocol" for a string without ":", "@" or two leading backslashes.
void SplitDatabaseName(const std::string& connect, std::string& server, TIbProtocol& protocol, std::string& path);

// Closes the database and prepares it for a connection by protocol: dialect,
// connection string, login parameters (user_name, password, sql_role_name
// when a role is given; EConvertError "Unknown protocol!" for a protocol
// of none of the four). With askLogin the common login dialog edits copies
// of the login first; Cancel returns false with the parameters left empty.
bool SetupDatabase(TIBDatabase& db, const std::string& server, const std::string& path, int sqlDialect,
                   bool askLogin, int protocol, const std::string& role, const std::string& password,
                   const std::string& userName);

// A folder beside the database file ("Archives", "Periods"): the database
// path's folder and the name, written with the path's own delimiter (a
// server's "C:\\..." path keeps its backslashes). The protocol of the
// connection string and the delimiter are given back too.
std::string DatabaseSubfolder(const std::string& connect, const std::string& name, TIbProtocol& protocol,
                              char& delimiter);
// Makes a folder for the server's files beside a local database (its
// backups) with every missing parent; nothing for a database on another
// machine. Each folder made gets the owner (where this process may give it),
// the group and the rights of the folder that holds the database: the
// database server writes there as a user of its own, and can write
// wherever it can write beside its database. False, after the error
// "Неуспешно създаване на архивна директория!" naming the folder, when it
// cannot be made.
bool MakeServerFolder(const std::string& connect, const std::string& folder);
// The side database of closed periods: the connection string with "Per"
// before the file's extension ("LocalHost:/d/MEROVO.FDB" ->
// "LocalHost:/d/MEROVOPer.FDB").
std::string SideDatabaseName(const std::string& connect);

// Whether the database's login (user_name, upper-cased) is SYSDBA: what the
// administration forms ask of their operator.
bool IsSysdba(const TIBDatabase& db);
// The service protocol of a connection protocol: Local, TCP, named pipe,
// SPX (the last two have no service here: the service refuses them).
TServiceProtocol ServiceProtocolOf(int protocol);
// Aims a service at the server of the database's connection string with the
// connection's user name and password; the database's path on the server.
// EConvertError "Unknown protocol" for a connection string of no protocol.
std::string SetupService(TIBService& service, const TIBDatabase& db);

// Prepares `to` (closed) for another connection of the same operator:
// the connection string given, and the login, dialect and limits of `from`.
void TakeConnectionSettings(TIBDatabase& to, const TIBDatabase& from, const std::string& databaseName);

// Opens the database (nothing when connected). Named pipes and SPX are kept
// in the settings but no client here speaks them: refused with a network
// error (335544721) before the client is asked. EIBError.
void OpenDatabase(TIBDatabase& db);

// Why a connection attempt failed, in the operator's words, for the line
// under a message that names the database: a server that did not answer
// within the connection's limit, one that cannot be reached, a database
// shut down by its administrator; empty for a
// database file the server cannot open (the message says it all); else
// that the particulars are in the program's log. The error itself is
// written to the log under `place`.
std::string ConnectFailureReason(const std::exception& e, const TIBDatabase& db, const std::string& place);

// The version in Config for the program key (upper-cased), read in a
// transaction of its own; -1 on any error, a missing row included.
std::int64_t GetDBVersion(TIBDatabase& db, const std::string& programKey);
// The version in a message: not connected, the error "Няма връзка с база
// данни:" with the connection string; else the information with the key,
// the version and the SQL dialect.
void ShowDBVersion(TIBDatabase& db, const std::string& programKey);
// "Няма връзка с база данни:\r\n" + the connection string and how to go
// on (HowToConnectText): the forms show it when they are given a database
// that is not connected. False then.
bool CheckConnected(TIBDatabase& db);
// How the operator connects after a failed login: the configuration, then OK.
std::string HowToConnectText();

// Ends a form's transaction as the form closes: committed while it is
// active; on a lost connection only forgotten, since the loss was said
// where it was met.
void EndTransaction(TIBTransaction& transaction);

// The server's current time; the computer's clock when not connected or when
// the server cannot be asked.
TDateTime GetServerTime(TIBDatabase& db);

// The smallest number not below `lowest` that the column of the table does
// not hold, read in the given (active) transaction. Table and column are the
// program's own names, never typed text.
std::int64_t FirstFreeNumber(TIBTransaction& transaction, const std::string& table, const std::string& column,
                             std::int64_t lowest);

// A 64-bit integer field's value; any other field's text read as a 64-bit
// integer, 0 when it is none.
std::int64_t FieldAsInt64(const TField& field);
// Empty for NULL, else the value with two decimals ("%.2f").
void AmountText(const TField& field, std::string& text);

} // namespace backoffice
