// Accounts, holders and cards for Zizediziv's tests and benchmark, written
// into a database the way backoffice keeps them: one account type per
// account (its discount rule), the account, its holder (AccMemID 0, whose
// PersonID the database fills) and one card. Each account gets numbers of
// its own, so tests sharing a database never meet.
#pragma once

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/IBClient.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TTestAccount {
    // What the test wants; the rest keeps the schema's defaults.
    Currency Saldo = Currency::FromUnits(100);
    int Block = 0;
    int CardBlock = 0;
    int LA = 0;
    std::optional<int> Pin;
    std::optional<Currency> LimTr, LimDay, LimWeek; // NULL when not set
    std::optional<TDateTime> ExpDate, CardExpDate;
    std::string Name = "Holder";
    // The account type's rule.
    int DiscountType = 0;
    double DiscountFixed = 0;
    std::string DiscountTable;
    Currency BonusPrag;
    double BonusVal = 0;
    Currency DiscOborot, BonusToGive;
    Currency STicket;
    std::string AccName = "Type";

    // Filled by AddTestAccount.
    std::int64_t AccID = 0;
    std::int64_t PersonID = 0;
    int CardID = 0;
    std::string CardNum;
};

// Writes the account and commits; the numbers come from a counter of the
// test program, started far from any other program's.
void AddTestAccount(TIBDatabase& db, TTestAccount& account);

// Reads of the database as a test checks them, each in a transaction of its
// own (so they see only what was committed).
Currency AccountMoney(TIBDatabase& db, std::int64_t accID, const char* column); // "Saldo", "BonusToGive"...
struct TDocCardRow {
    int DocType = 0;
    Currency Suma;
    std::optional<double> Discount;
    int DocSrvID = 0;
    int EcrID = 0;
    int CardID = 0;
    int AccMemID = 0;
};
std::vector<TDocCardRow> DocCardRows(TIBDatabase& db, std::int64_t accID);
struct TEventRow {
    int ErrCode = 0;
    int DocType = 0;
    std::optional<std::int64_t> AccID;
    std::optional<int> CardID;
    Currency Suma;
    int DocSrvID = 0;
};
// The EventCard rows of one document number.
std::vector<TEventRow> EventRows(TIBDatabase& db, int docSrvID);
// The Buff texts of the Log rows of one document number, in order.
std::vector<std::string> LogTexts(TIBDatabase& db, int docSrvID);
// The first column of the first row of a query as text, none without rows.
std::optional<std::string> FirstValue(TIBDatabase& db, const std::string& sql);
// Runs one statement and commits.
void Execute(TIBDatabase& db, const std::string& sql);
// Makes a receipt template of its own, numbered recNo, the selected one:
// every item printed with a caption of thirty characters (a template the
// editor would refuse, written into the table by hand), 279 bytes of lines,
// more than one answer holds.
void SelectOverlongReceiptTemplate(TIBDatabase& db, std::int64_t recNo);

class TCardAuthorizer;
// A payment of `amount` ("5.00") with the card at ECR 1, request number
// `docSrvID`, through the authorizer, with the server's word that its answer
// arrived. `answer` is where the authorizer's send callback keeps what it
// sent last. "granted", or the refusal's text.
std::string PayAtEcr1(TCardAuthorizer& auth, const std::string& cardNum, const std::string& amount,
                      int docSrvID, const std::string& answer);
