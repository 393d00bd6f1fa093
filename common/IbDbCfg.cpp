#include "common/IbDbCfg.h"

#include "common/LogInDialog.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"

TIbProtocol StrToProtocol(const std::string& text) {
    std::string p = AnsiUpperCase(text);
    if (p.empty() || p == "LOCAL") return pkLocal;
    if (p == "SPX" || p == "TCP/IP" || p == "NETBEUI" || p == "NETWORK") return pkTCP;
    throw EConvertError("Unknown protocol");
}

std::string ProtocolToStr(TIbProtocol protocol) {
    switch (protocol) {
    case pkLocal: return "Local";
    case pkTCP: return "Network";
    default: throw EConvertError("Unknown protocol");
    }
}

bool SetupDatabase(TIBDatabase& db, const std::string& server, const std::string& path, bool lockUserName,
                   int sqlDialect, bool askLogin, TIbProtocol protocol, const std::string& role,
                   const std::string& password, const std::string& userName) {
    db.Close();
    db.SQLDialect = sqlDialect;
    switch (protocol) {
    case pkLocal: db.DatabaseName = "LocalHost:" + path; break;
    case pkTCP: db.DatabaseName = server + ":" + path; break;
    default: throw EConvertError("Unknown protocol!");
    }
    db.Params.Clear();
    std::string user = userName, pass = password, rl = role;
    if (askLogin) {
        bool ok = lockUserName ? LogInDialogEx(db.DatabaseName, user, rl, pass, true)
                               : LogInDialog(db.DatabaseName, user, rl, pass);
        if (!ok) return false;
    }
    db.Params.SetValue("user_name", user);
    db.Params.SetValue("password", pass);
    if (!rl.empty()) db.Params.SetValue("sql_role_name", rl);
    return true;
}

void GetDatabaseLogin(const TIBDatabase& db, std::string& userName, std::string& role, std::string& password) {
    userName = db.Params.Value("user_name");
    role = db.Params.Value("sql_role_name");
    password = db.Params.Value("password");
}

void SplitDatabaseName(const std::string& connect, std::string& server, std::string& path, bool& remote) {
    server.clear();
    path.clear();
    remote = false;
    if (std::size_t at = connect.find('@'); at != std::string::npos) {
        server = connect.substr(0, at);
        path = connect.substr(at + 1);
        remote = true;
    } else if (connect.starts_with("\\\\")) {
        std::size_t slash = connect.find('\\', 2);
        server = connect.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        path = slash == std::string::npos ? std::string() : connect.substr(slash + 1);
        remote = true;
    } else if (connect.starts_with("/")) {
        // A path of this machine, as a local connection names it here.
        server = "LocalHost";
        path = connect;
    } else {
        std::size_t colon = connect.find(':');
        if (colon == std::string::npos) throw EConvertError("Unknown protocol");
        if (colon + 1 < connect.size() && connect[colon + 1] == '\\') {
            server = "LocalHost";
            path = connect;
        } else {
            server = connect.substr(0, colon);
            path = connect.substr(colon + 1);
            std::string upper = AnsiUpperCase(server);
            remote = upper != "LOCALHOST" && server != "127.0.0.1";
        }
    }
    if (server == "LocalHost") remote = false;
}
