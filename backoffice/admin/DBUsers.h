// The database server's users and the database's roles, kept with SQL on
// the connected database: the user statements act on the security database
// that governs this database (one per database), the role grants on the
// database itself, and all of one change run in one transaction, so that a
// refused grant leaves the user as it was too. User statements take no
// parameters: the user name goes in only as a checked plain identifier, the
// names and the password as quoted literals, role names as quoted
// identifiers; the statements are never logged (they hold the password).
#pragma once

#include "platform/IBClient.h"

#include <functional>
#include <string>
#include <vector>

namespace backoffice {

struct TDBUser {
    std::string UserName, FirstName, MiddleName, LastName;
};

// The trimmed first, middle and last names that are not empty, each after a
// single blank, the first without one (" Petrov" without a first name).
std::string UserFullName(const TDBUser& user);

// A plain SQL identifier of up to 31 characters: a letter, then letters,
// digits, '_' or '$'.
bool IsValidUserName(const std::string& name);
// Equal to its confirmation, not empty, without blanks.
bool IsValidPassword(const std::string& password, const std::string& confirmation);

// 'text' with each apostrophe doubled; "name" with each quote doubled.
std::string QuotedLiteral(const std::string& text);
std::string QuotedIdentifier(const std::string& name);

// Every user, by name, read in the given active transaction.
std::vector<TDBUser> ListUsers(TIBTransaction& transaction);
// One user's names; false when there is none of that name.
bool ReadUser(TIBTransaction& transaction, const std::string& userName, TDBUser& user);
// The database's own roles not granted to the user, and those granted
// (upper-cased name; "" for no user: every role is available).
std::vector<std::string> AvailableRoles(TIBTransaction& transaction, const std::string& userName);
std::vector<std::string> GrantedRoles(TIBTransaction& transaction, const std::string& userName);

// The changes, each in the given transaction (a form's own): started when
// it is not active, committed when the change worked, rolled back when not.
class TUserAdmin {
public:
    explicit TUserAdmin(TIBTransaction& transaction);

    // How a statement runs; tests put their own here.
    std::function<void(TIBTransaction& transaction, const std::string& sql)> Execute;

    // Adds or changes the user (the password always set) and sets its roles:
    // those granted before are revoked, the selected ones granted. One
    // commit, only when every statement succeeded; EIBError
    // (the server's refusal) else, with nothing changed. EConvertError for a
    // name or password that the checks above refuse.
    void Save(bool adding, const TDBUser& user, const std::string& password,
              const std::vector<std::string>& grantedBefore, const std::vector<std::string>& selected);
    // Deletes the user; EConvertError for SYSDBA, whom nobody deletes.
    void Drop(const std::string& userName);

private:
    void Run(const std::vector<std::string>& statements);

    TIBTransaction& tr_;
};

} // namespace backoffice
