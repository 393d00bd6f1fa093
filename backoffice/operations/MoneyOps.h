// The money and bonus operations without their windows: one account's
// deposit, withdrawal, bonus deposit and bonus withdrawal, its zeroing, the
// automatic runs over all active accounts and the group balance update.
// Each changes Accounts and writes its DocCard documents in one transaction
// that commits whole or not at all; every value is bound, and an
// operation's checks are part of its UPDATE, so they hold at the moment the
// money moves. A money document's Suma is the change of the balance with
// the sign reversed; a bonus document's the change of the bonus.
#pragma once

#include "platform/Currency.h"
#include "platform/IBClient.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace backoffice {

enum class TMoneyOp { Deposit, Withdrawal, BonusDeposit, BonusWithdrawal };

enum class TOpOutcome {
    Done,
    Missing,  // the account no longer exists
    Blocked,  // the account is blocked or zeroed (Block not 0)
    NotEnough, // less money available, or less bonus, than the amount
    Changed    // the balance or the bonus is no longer the one confirmed
};

// A money operation whose commit got no answer (the connection went after
// it was asked for, EIBError::OutcomeUnknown) may have been stored or not.
// It stays pending for its database until the database says which: the
// next money operation on that database looks its documents up first
// (every row a transaction writes carries the transaction's number, and
// documents are never changed once written). When it was stored, the same
// operation asked for again is not booked a second time: this error says
// so, and a further request books it. While the server has not ended the
// pending one yet, no money operation is booked on the database.
class EAlreadyBooked : public EIBError {
public:
    using EIBError::EIBError;
};

// The document type of an operation (10, 11, 72, 71).
int DocTypeOf(TMoneyOp op);
// The amount as one value for the question, the balance and the document:
// rounded to cents.
Currency OperationAmount(Currency typed);

// One operation on the account in a short transaction of its own: the
// conditional update (the account exists, is active and, for a withdrawal,
// has the money or bonus), then the document with the subscriber's number.
// Anything but Done writes nothing. A database error rolls back and passes on.
TOpOutcome PostMoneyOperation(TIBDatabase& db, TMoneyOp op, std::int64_t accId, int accMemId,
                              Currency amount);

struct TBalances {
    Currency Saldo, BonusToGive;
};
std::optional<TBalances> ReadBalances(TIBDatabase& db, std::int64_t accId);

// Whether zeroing clears the amount: at least 0.001 away from 0.
bool NeedsZeroing(Currency amount);

// Zeroes the account as the operator confirmed it, in one transaction: the
// balance to 0 (document 41, Suma = the balance cleared) when the confirmed
// balance needs zeroing, the bonus to 0 (document 81, Suma = minus the bonus
// cleared) when the confirmed bonus does, Block 3; only while the account
// is active and still holds exactly the confirmed balance and bonus, so
// that what is paid out is what was confirmed (else Changed). Anything but
// Done writes nothing; with neither to zero nothing is written.
struct TZeroResult {
    TOpOutcome Outcome = TOpOutcome::Done; // Done, Missing, Blocked or Changed
    TBalances Cleared;
};
TZeroResult ZeroAccount(TIBDatabase& db, std::int64_t accId, const TBalances& confirmed);

// The automatic runs: 0 deposit of the type's coupon, 1 balance set to the
// coupon, 2 bonus zeroing; over the active accounts of the type (0: all).
// One concurrency transaction; a lock conflict raises and leaves nothing.
struct TRunResult {
    std::int64_t Accounts = 0;  // accounts changed
    std::int64_t Documents = 0; // documents written
    std::int64_t Skipped = 0;   // active accounts left out: type missing, or (modes 0, 1) no coupon
};
TRunResult RunAutoOper(TIBDatabase& db, int mode, int accType);

// The group update over every account of the type (0: all) whatever its
// Block, by its own coupon and kind ('Y' add, 'N' set), in one concurrency
// transaction. Accounts with a kind but no coupon are skipped.
TRunResult ApplyGroupUpdate(TIBDatabase& db, int accType);

// The group update's edits held by the form, written in one short
// transaction: AccID → (AccSTicket, AddSTicket), NULL as nullopt.
struct TCouponEdit {
    std::optional<Currency> AccSTicket;
    std::optional<std::string> AddSTicket;
};
void WriteCouponEdits(TIBDatabase& db, const std::map<std::int64_t, TCouponEdit>& edits);

} // namespace backoffice
