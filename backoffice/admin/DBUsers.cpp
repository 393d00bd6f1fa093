#include "backoffice/admin/DBUsers.h"

#include "platform/CodePage.h"
#include "platform/Errors.h"

namespace backoffice {

namespace {

std::string Trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::vector<std::string> Column(TIBTransaction& tr, const std::string& sql, const std::string& userName) {
    TIBSQL q(tr);
    q.SetSQL(sql);
    q.ParamByName("Usr").SetString(AnsiUpperCase(userName));
    std::vector<std::string> out;
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
        const std::string name = Trim(q.Fields(0).AsString());
        if (!name.empty()) out.push_back(name);
    }
    return out;
}

std::string JoinQuoted(const std::vector<std::string>& roles) {
    std::string out;
    for (const std::string& r : roles) out += (out.empty() ? "" : ",") + QuotedIdentifier(r);
    return out;
}

} // namespace

std::string UserFullName(const TDBUser& user) {
    std::string full = Trim(user.FirstName);
    for (const std::string* part : {&user.MiddleName, &user.LastName})
        if (const std::string t = Trim(*part); !t.empty()) full += " " + t;
    return full;
}

bool IsValidUserName(const std::string& name) {
    if (name.empty() || name.size() > 31 || !IsAsciiLetter(name[0])) return false;
    for (char c : name)
        if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$') return false;
    return true;
}

bool IsValidPassword(const std::string& password, const std::string& confirmation) {
    return !password.empty() && password == confirmation && password.find(' ') == std::string::npos;
}

std::string QuotedLiteral(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string QuotedIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::vector<TDBUser> ListUsers(TIBTransaction& transaction) {
    TIBSQL q(transaction);
    q.SetSQL("SELECT SEC$USER_NAME, SEC$FIRST_NAME, SEC$MIDDLE_NAME, SEC$LAST_NAME FROM SEC$USERS ORDER BY 1");
    std::vector<TDBUser> users;
    for (q.ExecQuery(); !q.Eof(); q.Next())
        users.push_back({Trim(q.Fields(0).AsString()), q.Fields(1).AsString(), q.Fields(2).AsString(),
                         q.Fields(3).AsString()});
    return users;
}

bool ReadUser(TIBTransaction& transaction, const std::string& userName, TDBUser& user) {
    TIBSQL q(transaction);
    q.SetSQL("SELECT SEC$USER_NAME, SEC$FIRST_NAME, SEC$MIDDLE_NAME, SEC$LAST_NAME FROM SEC$USERS "
             "WHERE SEC$USER_NAME = :Usr");
    q.ParamByName("Usr").SetString(AnsiUpperCase(userName));
    q.ExecQuery();
    if (q.Eof()) return false;
    user = {Trim(q.Fields(0).AsString()), q.Fields(1).AsString(), q.Fields(2).AsString(), q.Fields(3).AsString()};
    q.Close();
    return true;
}

std::vector<std::string> AvailableRoles(TIBTransaction& transaction, const std::string& userName) {
    return Column(transaction,
                  "SELECT DISTINCT rdb$role_name AS SQLRole from rdb$roles\n"
                  "WHERE rdb$role_name NOT IN (SELECT DISTINCT rdb$role_name\n"
                  "FROM rdb$user_privileges, rdb$roles WHERE rdb$user = :usr\n"
                  "AND rdb$relation_name = rdb$role_name)\n"
                  "AND COALESCE(rdb$system_flag, 0) = 0;",
                  userName);
}

std::vector<std::string> GrantedRoles(TIBTransaction& transaction, const std::string& userName) {
    return Column(transaction,
                  "SELECT DISTINCT rdb$role_name AS SQLRole FROM rdb$user_privileges, rdb$roles\n"
                  "WHERE rdb$user = :Usr AND rdb$relation_name = rdb$role_name\n"
                  "AND COALESCE(rdb$system_flag, 0) = 0;",
                  userName);
}

TUserAdmin::TUserAdmin(TIBTransaction& transaction) : tr_(transaction) {
    Execute = [](TIBTransaction& tr, const std::string& sql) { tr.Database().ExecuteImmediate(tr, sql); };
}

void TUserAdmin::Run(const std::vector<std::string>& statements) {
    if (!tr_.InTransaction()) tr_.StartTransaction();
    try {
        for (const std::string& sql : statements) Execute(tr_, sql);
        tr_.Commit();
    } catch (...) {
        if (tr_.InTransaction()) {
            try {
                tr_.Rollback();
            } catch (const EIBError&) {
                // A lost connection: the server undoes it.
            }
        }
        throw;
    }
}

void TUserAdmin::Save(bool adding, const TDBUser& user, const std::string& password,
                      const std::vector<std::string>& grantedBefore, const std::vector<std::string>& selected) {
    if (!IsValidUserName(user.UserName)) throw EConvertError("Invalid Username!");
    if (!IsValidPassword(password, password)) throw EConvertError("Invalid password!");
    const std::string& name = user.UserName;
    std::vector<std::string> statements{std::string(adding ? "CREATE" : "ALTER") + " USER " + name + " PASSWORD " +
                                        QuotedLiteral(password) + " FIRSTNAME " + QuotedLiteral(user.FirstName) +
                                        " MIDDLENAME " + QuotedLiteral(user.MiddleName) + " LASTNAME " +
                                        QuotedLiteral(user.LastName)};
    if (!grantedBefore.empty()) statements.push_back("REVOKE " + JoinQuoted(grantedBefore) + " FROM USER " + name);
    if (!selected.empty()) statements.push_back("GRANT " + JoinQuoted(selected) + " TO USER " + name);
    Run(statements);
}

void TUserAdmin::Drop(const std::string& userName) {
    if (AnsiUpperCase(userName) == "SYSDBA") throw EConvertError("SYSDBA cannot be deleted");
    if (!IsValidUserName(userName)) throw EConvertError("Invalid Username!");
    Run({"DROP USER " + userName});
}

} // namespace backoffice
