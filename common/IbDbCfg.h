// Where the database is and how to log into it: the connect string built
// from server, path and protocol, the login parameters of a TIBDatabase, and
// the split of a connect string into server and path.
#pragma once

#include "platform/IBClient.h"

#include <string>

// Protocols of MEROVO.INI; every network protocol name maps to pkTCP.
enum TIbProtocol { pkLocal = 0, pkTCP = 1, pkNetBEUI = 2 };

// "LOCAL" or empty: pkLocal; "SPX", "TCP/IP", "NETBEUI", "NETWORK" (any
// case): pkTCP; anything else raises EConvertError "Unknown protocol".
TIbProtocol StrToProtocol(const std::string& text);
// "Local" or "Network"; EConvertError "Unknown protocol" for other values.
std::string ProtocolToStr(TIbProtocol protocol);

// Prepares the database for a connection: disconnects it, sets the dialect
// and the connect string ("LocalHost:" + path, or server + ":" + path) and
// the login parameters (user_name, password, sql_role_name when a role is
// given). With askLogin the login dialog edits copies of the login first
// (LogInDialogEx with the user name locked when lockUserName, else
// LogInDialog); Cancel returns false and leaves the parameters empty. The
// caller's texts are not changed: GetDatabaseLogin reads what was typed.
// EConvertError "Unknown protocol!" for a protocol other than the two.
bool SetupDatabase(TIBDatabase& db, const std::string& server, const std::string& path, bool lockUserName,
                   int sqlDialect, bool askLogin, TIbProtocol protocol, const std::string& role,
                   const std::string& password, const std::string& userName);

// The login parameters of the database.
void GetDatabaseLogin(const TIBDatabase& db, std::string& userName, std::string& role, std::string& password);

// Server and path of a connect string, and whether the server is another
// machine: "srv@path" (SPX) and "\\srv\path" (NetBEUI) are remote; a path
// starting with "/" or with a drive ("C:\...") is on this machine (server
// "LocalHost"); "server:path" is remote unless the server is LOCALHOST (any
// case) or 127.0.0.1. EConvertError "Unknown protocol" for anything else.
void SplitDatabaseName(const std::string& connect, std::string& server, std::string& path, bool& remote);
