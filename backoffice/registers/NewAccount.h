// A new account with its opening document, its holder and optionally a
// card, without the window that gathers the values (OneMemAcc.h): the
// values as typed, their validation in the order the operator meets the
// fields, and the save in one transaction.
#pragma once

#include "backoffice/registers/CardTie.h"
#include "platform/IBClient.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace backoffice {

// Texts as the form's fields hold them (Windows-1251); empty is "nothing typed".
struct TNewAccount {
    std::string AccID;
    int AccType = 0; // the chosen type's TypeID
    std::string ExpDate, LA, Overdraft, Holds, Saldo, LimTr, LimDay, LimWeek;
    std::string Name, Tel, PassNo, Izdaden, NaData, Komentar;
    std::string CardID; // empty: no card
    std::string Photo;  // JPEG data; empty: no photo
};

// The field that failed validation, in the order they are checked.
enum class TNewAccountField { None, AccID, NaData, Overdraft, Holds, LimTr, ExpDate, LA };

// The first field whose text is not what it must be: the account number a
// number above 0, the identity card's date a date when given, credit and
// minimum amounts, the transaction limit an amount when given, the expiry a
// date when given, the authorisation level an integer.
TNewAccountField ValidateNewAccount(const TNewAccount& account);

// Writes the account, its document 35 (Suma = minus the type's starting
// balance), the holder (member 0) and ties the card to the holder, then
// commits retaining. Any failure rolls back retaining and passes on: the
// account's insert as ERegisterRefusal "Неуспещно създаване на сметка!"
// (a lost connection as the EIBError it is), a
// card already held as ERegisterRefusal "Картата е заета", other database
// errors as they are. The values must have passed ValidateNewAccount.
void SaveNewAccount(TIBTransaction& transaction, const TNewAccount& account);

// "Неуспещно създаване на сметка!".
std::string AccountNotCreatedText();

} // namespace backoffice
