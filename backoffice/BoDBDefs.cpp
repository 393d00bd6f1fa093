#include "backoffice/BoDBDefs.h"

#include "backoffice/BoMsg.h"
#include "common/IbDbCfg.h"
#include "common/LogFile.h"
#include "common/LogInDialog.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/NumText.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace backoffice {

namespace {

constexpr std::size_t kTextMax = 255;
const char* const kProtocolNames[] = {"Local", "TCP/IP", "NetBEUI", "SPX"};

std::string Cut(std::string text) {
    if (text.size() > kTextMax) text.resize(kTextMax);
    return text;
}

std::string Trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

} // namespace

std::string ProtocolToStr(int protocol) {
    if (protocol < pkLocal || protocol > pkSPX) throw EConvertError("Unknown protocol");
    return kProtocolNames[protocol];
}

TIbProtocol StrToProtocol(const std::string& text) {
    const std::string p = AnsiUpperCase(text);
    if (p == "SPX") return pkSPX;
    if (p == "NETBEUI") return pkNetBEUI;
    // Every other name as the services read the shared file: a shop's
    // programs must all reach the server it names.
    return ::StrToProtocol(text) == ::pkLocal ? pkLocal : pkTCP;
}

void ReadDBSettings(const TIniFile& ini, std::string& server, const std::string& defaultPath, TIbProtocol& protocol,
                    std::string& path) {
    server = Cut(ini.ReadString("Database", "ServerName", ""));
    path = Cut(ini.ReadString("Database", "DatabaseName", defaultPath));
    try {
        protocol = StrToProtocol(ini.ReadString("Database", "Protocol", ""));
    } catch (const EConvertError&) {
        protocol = pkLocal;
    }
}

bool WriteDBSettings(TIniFile& ini, const TDBPlace& before, const TDBPlace& now) {
    const auto known = [](int protocol) { return protocol < pkLocal || protocol > pkSPX ? pkLocal : protocol; };
    ini.Reload();
    bool written = true;
    if (now.Server != before.Server) written = ini.WriteString("Database", "ServerName", now.Server) == 0 && written;
    if (now.Path != before.Path) written = ini.WriteString("Database", "DatabaseName", now.Path) == 0 && written;
    if (known(now.Protocol) != known(before.Protocol))
        written = ini.WriteString("Database", "Protocol", ProtocolToStr(known(now.Protocol))) == 0 && written;
    return written;
}

std::string BuildDatabaseName(const std::string& server, const std::string& path, int protocol) {
    switch (protocol) {
    case pkLocal: return "LocalHost:" + path;
    case pkTCP: return server + ":" + path;
    case pkNetBEUI: return "\\\\" + server + "\\" + path;
    case pkSPX: return server + "@" + path;
    default: throw EConvertError("Unknown protocol!");
    }
}

void SplitDatabaseName(const std::string& connect, std::string& server, TIbProtocol& protocol, std::string& path) {
    const std::string s = Trim(connect);
    server.clear();
    path.clear();
    if (std::size_t at = s.find('@'); at != std::string::npos) {
        protocol = pkSPX;
        server = s.substr(0, at);
        path = s.substr(at + 1);
    } else if (s.starts_with("\\\\")) {
        protocol = pkNetBEUI;
        std::size_t slash = s.find('\\', 2);
        server = s.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (slash != std::string::npos) path = s.substr(slash + 1);
    } else if (s.starts_with("/")) {
        protocol = pkLocal;
        path = s;
    } else {
        std::size_t colon = s.find(':');
        if (colon == std::string::npos) throw EConvertError("Unknown protocol");
        if (colon + 1 < s.size() && s[colon + 1] == '\\') {
            protocol = pkLocal;
            path = s;
        } else if (AnsiSameText(s.substr(0, colon), "LocalHost")) {
            // The form BuildDatabaseName gives a local database.
            protocol = pkLocal;
            path = s.substr(colon + 1);
        } else {
            protocol = pkTCP;
            server = s.substr(0, colon);
            path = s.substr(colon + 1);
        }
    }
    server = Cut(server);
    path = Cut(path);
}

std::string DatabaseSubfolder(const std::string& connect, const std::string& name, TIbProtocol& protocol,
                              char& delimiter) {
    std::string server, path;
    SplitDatabaseName(connect, server, protocol, path);
    delimiter = path.find('\\') != std::string::npos && path.find('/') == std::string::npos ? '\\' : '/';
    const std::size_t last = path.find_last_of(delimiter);
    return (last == std::string::npos ? std::string() : path.substr(0, last + 1)) + name;
}

bool MakeServerFolder(const std::string& connect, const std::string& folder) {
    TIbProtocol protocol = pkLocal;
    char delimiter = '/';
    const std::string home = DatabaseSubfolder(connect, "", protocol, delimiter);
    if (protocol != pkLocal) return true;
    namespace fs = std::filesystem;
    struct stat like {};
    const bool hasModel = !home.empty() && stat(home.c_str(), &like) == 0 && S_ISDIR(like.st_mode);
    // The missing folders, innermost first, made outermost first.
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = fs::path(folder).lexically_normal(); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        if (p.has_filename()) missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (mkdir(it->c_str(), hasModel ? 0700 : 0777) != 0 && errno != EEXIST) break;
        if (!hasModel) continue;
        // The owner only root may give; the group any member of it.
        if (chown(it->c_str(), like.st_uid, like.st_gid) != 0 && chown(it->c_str(), static_cast<uid_t>(-1), like.st_gid) != 0)
            WriteLog("The group of " + it->string() + " not set: " + std::strerror(errno));
        if (chmod(it->c_str(), like.st_mode & 07777) != 0)
            WriteLog("The rights of " + it->string() + " not set: " + std::strerror(errno));
    }
    if (fs::is_directory(folder, ec)) return true;
    ShowMsgDlg(Ansi("Неуспешно създаване на архивна директория!") + "\r\n" + folder, mtError, MBB_OK);
    return false;
}

std::string SideDatabaseName(const std::string& connect) {
    const std::size_t file = connect.find_last_of("/\\:@");
    const std::size_t dot = connect.find_last_of('.');
    if (dot == std::string::npos || (file != std::string::npos && dot < file)) return connect + "Per";
    return connect.substr(0, dot) + "Per" + connect.substr(dot);
}

bool IsSysdba(const TIBDatabase& db) { return AnsiUpperCase(db.Params.Value("user_name")) == "SYSDBA"; }

TServiceProtocol ServiceProtocolOf(int protocol) {
    switch (protocol) {
    case pkLocal: return TServiceProtocol::Local;
    case pkTCP: return TServiceProtocol::TCP;
    case pkNetBEUI: return TServiceProtocol::NamedPipe;
    case pkSPX: return TServiceProtocol::SPX;
    default: throw EConvertError("Unknown protocol");
    }
}

std::string SetupService(TIBService& service, const TIBDatabase& db) {
    std::string server, path;
    TIbProtocol protocol = pkLocal;
    SplitDatabaseName(db.DatabaseName, server, protocol, path);
    service.ServerName = server;
    service.Protocol = ServiceProtocolOf(protocol);
    service.Params.Clear();
    service.Params.SetValue("user_name", db.Params.Value("user_name"));
    service.Params.SetValue("password", db.Params.Value("password"));
    // Bounded as every call of the database.
    service.AnswerTimeout = db.AnswerTimeout;
    service.ConnectTimeout = db.ConnectTimeout;
    return path;
}

bool SetupDatabase(TIBDatabase& db, const std::string& server, const std::string& path, int sqlDialect,
                   bool askLogin, int protocol, const std::string& role, const std::string& password,
                   const std::string& userName) {
    db.Close();
    db.SQLDialect = sqlDialect;
    db.DatabaseName = BuildDatabaseName(server, path, protocol);
    db.Params.Clear();
    std::string user = userName, pass = password, rl = role;
    if (askLogin && !LogInDialog(db.DatabaseName, user, rl, pass)) return false;
    db.Params.SetValue("user_name", user);
    db.Params.SetValue("password", pass);
    if (!rl.empty()) db.Params.SetValue("sql_role_name", rl);
    return true;
}

void TakeConnectionSettings(TIBDatabase& to, const TIBDatabase& from, const std::string& databaseName) {
    to.DatabaseName = databaseName;
    to.SQLDialect = from.SQLDialect;
    to.ConnectTimeout = from.ConnectTimeout;
    to.AnswerTimeout = from.AnswerTimeout;
    to.ServeEventsWhileWaiting = from.ServeEventsWhileWaiting;
    to.Params.Clear();
    to.Params.SetValue("user_name", from.Params.Value("user_name"));
    to.Params.SetValue("password", from.Params.Value("password"));
    if (const std::string role = from.Params.Value("sql_role_name"); !role.empty())
        to.Params.SetValue("sql_role_name", role);
}

void OpenDatabase(TIBDatabase& db) {
    if (db.Connected()) return;
    std::string server, path;
    TIbProtocol protocol = pkLocal;
    try {
        SplitDatabaseName(db.DatabaseName, server, protocol, path);
    } catch (const EConvertError&) {
        protocol = pkTCP; // the client decides
    }
    if (protocol == pkNetBEUI || protocol == pkSPX)
        throw EIBError(ProtocolToStr(protocol) + " connections are not available on this system: " + db.DatabaseName,
                       {isc_code_network_error});
    db.Open();
}

void EndTransaction(TIBTransaction& transaction) {
    if (!transaction.InTransaction()) return;
    if (transaction.Database().Lost())
        transaction.Rollback();
    else
        transaction.Commit();
}

std::string ConnectFailureReason(const std::exception& e, const TIBDatabase& db, const std::string& place) {
    WriteLogException(place, e);
    const auto* error = dynamic_cast<const EIBError*>(&e);
    if (error && error->HasCode(isc_code_io_error)) return {};
    if (error && error->HasCode(isc_code_shutdown))
        return Ansi("Базата данни е изключена от администратора (shutdown).\r\n"
                    "Включете я отново (gfix -online) и опитайте пак.");
    if (error && error->HasCode(isc_code_connect_reject))
        return db.ConnectTimeout > 0 ? Ansi("Сървърът на базата данни не отговори до ") +
                                           std::to_string(db.ConnectTimeout) + Ansi(" секунди.")
                                     : Ansi("Сървърът на базата данни не отговори.");
    if (error && (error->HasCode(isc_code_network_error) || IsConnectionLost(*error)))
        return Ansi("Сървърът на базата данни не е достъпен.");
    return Ansi("Подробностите са записани в дневника на програмата.");
}

std::int64_t GetDBVersion(TIBDatabase& db, const std::string& programKey) {
    try {
        TIBTransaction tr(db, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL("SELECT * FROM Config WHERE DB_Options = :Pgm;");
        q.ParamByName("Pgm").SetString(AnsiUpperCase(programKey));
        q.ExecQuery();
        const std::int64_t version = q.Eof() ? -1 : q.FieldByName("DB_Version").AsInt64();
        q.Close();
        tr.Commit();
        return version;
    } catch (const std::exception&) {
        return -1;
    }
}

bool CheckConnected(TIBDatabase& db) {
    if (db.Connected()) return true;
    ShowMsgDlg(Ansi("Няма връзка с база данни:\r\n") + db.DatabaseName + "\r\n" + HowToConnectText(), mtError,
               MBB_OK);
    return false;
}

std::string HowToConnectText() {
    return Ansi("Проверете настройките в \"Системни Функции\" - \"База данни\" - \"Конфигуриране\" "
                "и натиснете OK, за да се свържете.");
}

void ShowDBVersion(TIBDatabase& db, const std::string& programKey) {
    if (!CheckConnected(db)) return;
    int dialect = 0;
    try {
        dialect = db.DBSQLDialect();
    } catch (const EIBError&) {
        dialect = db.SQLDialect;
    }
    ShowMsgDlg(Ansi("Версията на базата данни за ") + programKey + Ansi(" е: ") +
                   std::to_string(GetDBVersion(db, programKey)) + Ansi(", SQL диалект ") + std::to_string(dialect),
               mtInformation, MBB_OK);
}

TDateTime GetServerTime(TIBDatabase& db) {
    if (!db.Connected()) return Now();
    try {
        TIBTransaction tr(db, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL("SELECT CURRENT_TIMESTAMP AS Vreme, COUNT(*) FROM Config;");
        q.ExecQuery();
        const TDateTime now = q.FieldByName("Vreme").AsDateTime();
        q.Close();
        tr.Commit();
        return now;
    } catch (const std::exception& e) {
        WriteLogException("GetServerTime", e);
        return Now();
    }
}

std::int64_t FirstFreeNumber(TIBTransaction& transaction, const std::string& table, const std::string& column,
                             std::int64_t lowest) {
    TIBSQL q(transaction);
    q.SetSQL("SELECT DISTINCT " + column + " FROM " + table + " WHERE " + column + " >= " + std::to_string(lowest) +
             " ORDER BY " + column + ";");
    std::int64_t candidate = lowest;
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
        const std::int64_t value = q.Fields(0).AsInt64();
        if (value > candidate) break;
        candidate = value + 1;
    }
    q.Close();
    return candidate;
}

std::int64_t FieldAsInt64(const TField& field) {
    if (field.DataType() == TIBFieldType::BigInt && field.Scale() == 0) return field.AsInt64();
    return StrToInt64Def(field.AsString(), 0);
}

void AmountText(const TField& field, std::string& text) {
    if (field.IsNull()) {
        text.clear();
        return;
    }
    // Scaled numbers print from their exact value; floats as "%.2f" does.
    text = field.DataType() == TIBFieldType::Float || field.DataType() == TIBFieldType::Double
               ? FormatF(field.AsFloat())
               : field.AsCurrency().ToString(2);
}

} // namespace backoffice
