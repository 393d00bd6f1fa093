#include "backoffice/operations/MoneyOps.h"

#include "platform/CodePage.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>

namespace backoffice {

namespace {

// Runs `work` in a transaction of its own: commits when it returns true,
// rolls back when it returns false or raises; `unknown` runs when the
// commit got no answer.
template <typename TWork>
bool InTransaction(TIBDatabase& db, const std::vector<std::string>& tpb, TWork work,
                   const std::function<void()>& unknown = {}) {
    TIBTransaction trn(db, tpb);
    trn.StartTransaction();
    try {
        if (!work(trn)) {
            trn.Rollback();
            return false;
        }
        trn.Commit();
        return true;
    } catch (const EIBError& e) {
        if (e.OutcomeUnknown() && unknown) unknown();
        if (trn.InTransaction()) trn.Rollback();
        throw;
    } catch (...) {
        if (trn.InTransaction()) trn.Rollback();
        throw;
    }
}

// A money transaction whose outcome is not known: what it was, its number,
// and the document generator as it stood when it began (its documents are
// numbered after it).
struct TPendingBooking {
    std::string Operation;
    std::int64_t Transaction = 0;
    std::int64_t DocumentsAfter = 0;
};

std::map<const TIBDatabase*, TPendingBooking>& PendingBookings() {
    static std::map<const TIBDatabase*, TPendingBooking> pending;
    return pending;
}

// The pending booking of the database, if any, looked up and forgotten;
// EAlreadyBooked when it was stored and is the operation asked for now.
// While the server has not ended it yet (its commit still under way, or
// its connection not yet seen as gone), it stays pending and nothing is
// booked.
void SettlePendingBooking(TIBDatabase& db, const std::string& operation) {
    auto it = PendingBookings().find(&db);
    if (it == PendingBookings().end()) return;
    const TPendingBooking pending = it->second;
    bool stored = false;
    try {
        // Without record versions: a document not yet committed is met,
        // not passed over as if it were not there.
        InTransaction(db, kTpbReadCommittedNoRecVersion, [&](TIBTransaction& trn) {
            TIBSQL q(trn);
            q.SetSQL("SELECT FIRST 1 1 FROM DocCard WHERE TransID > :After AND "
                     "RDB$RECORD_VERSION = :Trn");
            q.ParamByName("After").SetInt64(pending.DocumentsAfter);
            q.ParamByName("Trn").SetInt64(pending.Transaction);
            q.ExecQuery();
            stored = !q.Eof();
            return true;
        });
    } catch (const EIBError& e) {
        if (!e.HasAnyCode({isc_code_read_conflict, isc_code_lock_conflict, isc_code_deadlock}))
            throw;
        throw EIBError(
            Ansi("Още не е известно дали операцията от предишния опит е записана: сървърът "
                 "още не я е завършил.\r\nОпитайте отново след малко."));
    }
    PendingBookings().erase(&db);
    if (stored && pending.Operation == operation)
        throw EAlreadyBooked(
            Ansi("Операцията е записана при предишния опит, преди връзката с базата данни "
                 "да прекъсне, и не е записана втори път.\r\nПроверете сметката; ако "
                 "операцията трябва да се повтори, направете я отново."));
}

// InTransaction for an operation that moves money: not booked again when
// an earlier request of it, whose outcome was not known, was stored; kept
// as pending when its own commit goes unanswered.
template <typename TWork>
bool Book(TIBDatabase& db, const std::vector<std::string>& tpb, const std::string& operation,
          TWork work) {
    SettlePendingBooking(db, operation);
    TPendingBooking booking{operation};
    return InTransaction(
        db, tpb,
        [&](TIBTransaction& trn) {
            TIBSQL mark(trn);
            mark.SetSQL("SELECT CURRENT_TRANSACTION, GEN_ID(tb_Doc_Id, 0) FROM RDB$DATABASE");
            mark.ExecQuery();
            booking.Transaction = mark.Fields(0).AsInt64();
            booking.DocumentsAfter = mark.Fields(1).AsInt64();
            mark.Close();
            return work(trn);
        },
        [&] { PendingBookings()[&db] = booking; });
}

std::int64_t Execute(TIBSQL& q) {
    q.ExecQuery();
    return q.RowsAffected();
}

// Why a conditional update met no row, as the account stands now: gone, or
// blocked; else the money or bonus was short.
TOpOutcome WhyNotUpdated(TIBTransaction& trn, std::int64_t accId) {
    TIBSQL why(trn);
    why.SetSQL("SELECT Block FROM Accounts WHERE AccID = :AccID");
    why.ParamByName("AccID").SetInt64(accId);
    why.ExecQuery();
    if (why.Eof()) return TOpOutcome::Missing;
    return why.Fields(0).AsInteger() != 0 ? TOpOutcome::Blocked : TOpOutcome::NotEnough;
}

} // namespace

int DocTypeOf(TMoneyOp op) {
    switch (op) {
    case TMoneyOp::Deposit:
        return 10;
    case TMoneyOp::Withdrawal:
        return 11;
    case TMoneyOp::BonusDeposit:
        return 72;
    case TMoneyOp::BonusWithdrawal:
        return 71;
    }
    return 0;
}

Currency OperationAmount(Currency typed) {
    return typed.Rounded(2);
}

TOpOutcome PostMoneyOperation(TIBDatabase& db, TMoneyOp op, std::int64_t accId, int accMemId,
                              Currency amount) {
    amount = OperationAmount(amount);
    const char* update = nullptr;
    Currency suma;
    switch (op) {
    case TMoneyOp::Deposit:
        update = "UPDATE Accounts SET Saldo = Saldo + :Amount WHERE AccID = :AccID AND Block = 0";
        suma = -amount;
        break;
    case TMoneyOp::Withdrawal:
        update = "UPDATE Accounts SET Saldo = Saldo - :Amount WHERE AccID = :AccID AND Block = 0 "
                 "AND Available >= :Amount";
        suma = amount;
        break;
    case TMoneyOp::BonusDeposit:
        update = "UPDATE Accounts SET BonusToGive = BonusToGive + :Amount WHERE AccID = :AccID AND "
                 "Block = 0";
        suma = amount;
        break;
    case TMoneyOp::BonusWithdrawal:
        update = "UPDATE Accounts SET BonusToGive = BonusToGive - :Amount WHERE AccID = :AccID AND "
                 "Block = 0 "
                 "AND BonusToGive >= :Amount";
        suma = -amount;
        break;
    }
    TOpOutcome outcome = TOpOutcome::Done;
    const std::string operation = "op " + std::to_string(DocTypeOf(op)) + " " +
                                  std::to_string(accId) + " " + std::to_string(accMemId) + " " +
                                  amount.ToString(2);
    Book(db, kTpbReadCommitted, operation, [&](TIBTransaction& trn) {
        TIBSQL q(trn);
        q.SetSQL(update);
        q.ParamByName("Amount").SetCurrency(amount);
        q.ParamByName("AccID").SetInt64(accId);
        if (Execute(q) != 1) {
            outcome = WhyNotUpdated(trn, accId);
            return false;
        }
        TIBSQL doc(trn);
        doc.SetSQL("INSERT INTO DocCard (TransID, DocType, AccId, AccMemId, Suma) "
                   "VALUES (Gen_ID(tb_Doc_Id, 1), :DocType, :AccID, :AccMemID, :Suma)");
        doc.ParamByName("DocType").SetInteger(DocTypeOf(op));
        doc.ParamByName("AccID").SetInt64(accId);
        doc.ParamByName("AccMemID").SetInteger(accMemId);
        doc.ParamByName("Suma").SetCurrency(suma);
        doc.ExecQuery();
        return true;
    });
    return outcome;
}

std::optional<TBalances> ReadBalances(TIBDatabase& db, std::int64_t accId) {
    std::optional<TBalances> found;
    InTransaction(db, kTpbReadCommitted, [&](TIBTransaction& trn) {
        TIBSQL q(trn);
        q.SetSQL("SELECT Saldo, BonusToGive FROM Accounts WHERE AccID = :ParAccID");
        q.ParamByName("ParAccID").SetInt64(accId);
        q.ExecQuery();
        if (!q.Eof()) found = TBalances{q.Fields(0).AsCurrency(), q.Fields(1).AsCurrency()};
        return true;
    });
    return found;
}

bool NeedsZeroing(Currency amount) {
    return std::llabs(amount.Raw()) >= Currency::kScale / 1000;
}

TZeroResult ZeroAccount(TIBDatabase& db, std::int64_t accId, const TBalances& confirmed) {
    const bool money = NeedsZeroing(confirmed.Saldo);
    const bool bonus = NeedsZeroing(confirmed.BonusToGive);
    TZeroResult result;
    if (!money && !bonus) {
        const std::optional<TBalances> now = ReadBalances(db, accId);
        if (!now) result.Outcome = TOpOutcome::Missing;
        return result;
    }
    const std::string operation = "zero " + std::to_string(accId) + " " +
                                  confirmed.Saldo.ToString(2) + " " +
                                  confirmed.BonusToGive.ToString(2);
    Book(db, kTpbReadCommitted, operation, [&](TIBTransaction& trn) {
        TIBSQL q(trn);
        q.SetSQL(std::string("UPDATE Accounts SET ") + (money ? "Saldo = 0, " : "") +
                 (bonus ? "BonusToGive = 0, " : "") +
                 "Block = :Zeroed WHERE AccID = :AccID AND Block = 0 AND Saldo = :Saldo AND "
                 "BonusToGive = :BonusToGive RETURNING OLD.Saldo, OLD.BonusToGive");
        q.ParamByName("Zeroed").SetInteger(3);
        q.ParamByName("AccID").SetInt64(accId);
        q.ParamByName("Saldo").SetCurrency(confirmed.Saldo);
        q.ParamByName("BonusToGive").SetCurrency(confirmed.BonusToGive);
        q.ExecQuery();
        if (q.Eof() || q.Fields(0).IsNull()) {
            q.Close();
            // Active and found, the account holds other amounts than those confirmed.
            const TOpOutcome why = WhyNotUpdated(trn, accId);
            result.Outcome = why == TOpOutcome::NotEnough ? TOpOutcome::Changed : why;
            return false;
        }
        result.Cleared = TBalances{q.Fields(0).AsCurrency(), q.Fields(1).AsCurrency()};
        q.Close();
        TIBSQL doc(trn);
        doc.SetSQL("INSERT INTO DocCard (TransID, DocType, AccId, Suma) "
                   "VALUES (Gen_ID(tb_Doc_Id, 1), :DocType, :AccID, :Suma)");
        doc.ParamByName("AccID").SetInt64(accId);
        if (money) {
            doc.ParamByName("DocType").SetInteger(41);
            doc.ParamByName("Suma").SetCurrency(result.Cleared.Saldo);
            doc.ExecQuery();
        }
        if (bonus) {
            doc.ParamByName("DocType").SetInteger(81);
            doc.ParamByName("Suma").SetCurrency(-result.Cleared.BonusToGive);
            doc.ExecQuery();
        }
        return true;
    });
    return result;
}

TRunResult RunAutoOper(TIBDatabase& db, int mode, int accType) {
    if (mode < 0 || mode > 2) throw std::invalid_argument("RunAutoOper: mode 0, 1 or 2");
    // One set of accounts for the documents and the update: active, of the
    // type, whose type exists and (for the coupon modes) has a coupon.
    const std::string typeCondition = accType != 0 ? " AND (A.AccType = :ParAccType)" : "";
    const std::string couponCondition = mode == 2 ? "" : " AND T.STicket IS NOT NULL";
    // "+ 0" keeps the server from driving the join by the type index: the
    // accounts are read in their own order, so the documents go into
    // DocCard's indexes in account order instead of scattered by type.
    const std::string accounts =
        "FROM Accounts A, AccTypes T WHERE (T.TypeId = A.AccType + 0) AND (A.Block = 0)" +
        typeCondition + couponCondition;
    const std::string sameSet = " WHERE (A.Block = 0)" + typeCondition +
                                " AND EXISTS (SELECT 1 FROM AccTypes T WHERE T.TypeID = A.AccType" +
                                couponCondition + ")";
    std::vector<std::string> inserts;
    std::string update;
    switch (mode) {
    case 0:
        inserts = {"SELECT Gen_ID(tb_Doc_Id, 1), 12, A.AccId, (T.STicket)*(-1) "};
        update = "UPDATE Accounts A SET A.Saldo = A.Saldo + (SELECT T.STicket FROM AccTypes T "
                 "WHERE T.TypeID = "
                 "A.AccType)";
        break;
    case 1:
        inserts = {"SELECT Gen_ID(tb_Doc_Id, 1), 13, A.AccId, A.Saldo ",
                   "SELECT Gen_ID(tb_Doc_Id, 1), 13, A.AccId, (T.STicket)*(-1) "};
        update = "UPDATE Accounts A SET A.Saldo = (SELECT T.STicket FROM AccTypes T WHERE T.TypeID "
                 "= A.AccType)";
        break;
    case 2:
        inserts = {"SELECT Gen_ID(tb_Doc_Id, 1), 73, A.AccId, -A.BonusToGive "};
        update = "UPDATE Accounts A SET A.BonusToGive = 0";
        break;
    }
    TRunResult result;
    Book(db, kTpbConcurrency, "auto " + std::to_string(mode) + " " + std::to_string(accType),
         [&](TIBTransaction& trn) {
             auto bind = [&](TIBSQL& q) {
                 if (accType != 0) q.ParamByName("ParAccType").SetInteger(accType);
             };
             for (const std::string& select : inserts) {
                 TIBSQL q(trn);
                 q.SetSQL("INSERT INTO DocCard (TransID, DocType, AccID, Suma) " + select +
                          accounts);
                 bind(q);
                 result.Documents += Execute(q);
             }
             TIBSQL u(trn);
             u.SetSQL(update + sameSet);
             bind(u);
             result.Accounts = Execute(u);
             TIBSQL skipped(trn);
             skipped.SetSQL("SELECT COUNT(*) FROM Accounts A WHERE (A.Block = 0)" + typeCondition +
                            " AND NOT EXISTS (SELECT 1 FROM AccTypes T WHERE T.TypeID = A.AccType" +
                            couponCondition + ")");
             bind(skipped);
             skipped.ExecQuery();
             result.Skipped = skipped.Fields(0).AsInt64();
             return true;
         });
    return result;
}

TRunResult ApplyGroupUpdate(TIBDatabase& db, int accType) {
    const std::string of = " AND ((AccType = :AccType) OR (0 = :AccType))";
    // The 'N' steps come first: the two kinds touch disjoint accounts, so
    // the order changes nothing but the documents' numbers, and the scans
    // for 'Y' then meet the record versions this transaction made itself
    // instead of collecting the garbage an earlier update left.
    struct TStep {
        const char* Sql;
        bool UpdatesAccounts;
    };
    const TStep steps[] = {
        {"INSERT INTO DocCard (TransID, DocType, AccId, Suma) SELECT Gen_ID(tb_Doc_Id, 1), 16, "
         "AccId, Saldo "
         "FROM Accounts WHERE AddSTicket = 'N' AND AccSTicket IS NOT NULL",
         false},
        {"INSERT INTO DocCard (TransID, DocType, AccId, Suma) SELECT Gen_ID(tb_Doc_Id, 1), 16, "
         "AccId, "
         "(AccSTicket)*(-1) FROM Accounts WHERE AddSTicket = 'N' AND AccSTicket IS NOT NULL",
         false},
        {"UPDATE Accounts SET Saldo = AccSTicket WHERE AddSTicket = 'N' AND AccSTicket IS NOT NULL",
         true},
        {"INSERT INTO DocCard (TransID, DocType, AccId, Suma) SELECT Gen_ID(tb_Doc_Id, 1), 16, "
         "AccId, "
         "(AccSTicket)*(-1) FROM Accounts WHERE AddSTicket = 'Y' AND AccSTicket IS NOT NULL",
         false},
        {"UPDATE Accounts SET Saldo = Saldo + AccSTicket WHERE AddSTicket = 'Y' AND AccSTicket IS "
         "NOT NULL",
         true},
    };
    TRunResult result;
    Book(db, kTpbConcurrency, "group " + std::to_string(accType), [&](TIBTransaction& trn) {
        for (const TStep& step : steps) {
            TIBSQL q(trn);
            q.SetSQL(step.Sql + of);
            q.ParamByName("AccType").SetInteger(accType);
            const std::int64_t rows = Execute(q);
            (step.UpdatesAccounts ? result.Accounts : result.Documents) += rows;
        }
        TIBSQL skipped(trn);
        skipped.SetSQL(
            "SELECT COUNT(*) FROM Accounts WHERE AddSTicket IN ('Y', 'N') AND AccSTicket IS NULL" +
            of);
        skipped.ParamByName("AccType").SetInteger(accType);
        skipped.ExecQuery();
        result.Skipped = skipped.Fields(0).AsInt64();
        return true;
    });
    return result;
}

void WriteCouponEdits(TIBDatabase& db, const std::map<std::int64_t, TCouponEdit>& edits) {
    if (edits.empty()) return;
    InTransaction(db, kTpbReadCommitted, [&](TIBTransaction& trn) {
        TIBSQL q(trn);
        q.SetSQL("UPDATE Accounts SET AccSTicket = :AccSTicket, AddSTicket = :AddSTicket WHERE "
                 "AccId = :AccId");
        for (const auto& [accId, edit] : edits) {
            if (edit.AccSTicket)
                q.ParamByName("AccSTicket").SetCurrency(*edit.AccSTicket);
            else
                q.ParamByName("AccSTicket").Clear();
            if (edit.AddSTicket)
                q.ParamByName("AddSTicket").SetString(*edit.AddSTicket);
            else
                q.ParamByName("AddSTicket").Clear();
            q.ParamByName("AccId").SetInt64(accId);
            if (Execute(q) != 1)
                throw EIBError(Ansi("Сметка ") + std::to_string(accId) + Ansi(" не е намерена."));
        }
        return true;
    });
}

} // namespace backoffice
