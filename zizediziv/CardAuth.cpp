#include "zizediziv/CardAuth.h"

#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/ServerProtocol.h"

#include <algorithm>
#include <stdexcept>

namespace {

const char* const kPaymentCardSql =
    "SELECT a.Block AS AccBlock, c.Block AS CrdBlock, a.Oborot, a.AccID, c.CardID, c.ExpDate AS CrdExpDate, "
    "a.LA, c.PersonID, a.Available, a.LimTr, a.LimDay, a.LimWeek, a.ExpDate AS AccExpDate "
    "FROM Cards c INNER JOIN Members m ON ((m.AccID = c.AccID) AND (m.AccMemID = c.AccMemID)) "
    "INNER JOIN Accounts a ON (a.AccID = c.AccID) WHERE c.CardNum = :ParCardNum";

const char* const kDiscountCardSql =
    "SELECT a.Block AS AccBlock, c.Block AS CrdBlock, a.Oborot, a.AccID, c.CardID, c.ExpDate AS CrdExpDate, "
    "a.LA, c.PersonID, a.Available, a.LimTr, a.LimDay, a.LimWeek, a.ExpDate AS AccExpDate, a.DiscOborot, "
    "a.BonusToGive, t.DiscountType, t.DiscountFixed, t.BonusPrag, t.BonusVal, t.DiscountTable "
    "FROM Accounts a INNER JOIN Members m ON (m.AccID = a.AccID) INNER JOIN AccTypes t ON (t.TypeID = a.AccType) "
    "INNER JOIN Cards c ON (c.AccID = m.AccID) AND (c.AccMemID = m.AccMemID) AND (c.CardNum = :ParCardNum)";

const char* const kPinSql = "SELECT m.Pin, m.Name FROM Cards c INNER JOIN Members m ON (m.AccID = c.AccID) "
                            "AND (m.AccMemID = c.AccMemID) AND (c.CardID = :ParCardID)";

// The card payments of the period, with those a period closing folded into
// its carry-forward: a closing must not give an account a fresh day or week.
// Read in a snapshot of what is committed (kTpbTurnover): a closing moves
// the payments from DocCard to FoldedPayments in a long transaction, and
// the two halves must be read as of one moment. The plans are the
// statement's own: the account's rows of the period, through its index on
// (AccID, Data); left to itself the server may take the indexes on Data and
// DocType and read every account's payments of the period.
const char* const kTurnoverSql =
    "SELECT SUM (Suma) AS Turnover FROM (SELECT Suma FROM DocCard WHERE AccId = :Smetka "
    "AND DocType IN (:DocType) AND Data >= :OtKoga AND Data < :DoKoga PLAN (DocCard INDEX (DocCard_AccID_Data)) "
    "UNION ALL SELECT Suma FROM FoldedPayments WHERE AccID = :Smetka AND Data >= :OtKoga AND Data < :DoKoga "
    "PLAN (FoldedPayments INDEX (FoldedPayments_AccID_Data)))";

const std::vector<std::string> kTpbTurnover = {"concurrency", "read", "nowait"};

// The account and the card still allow what their checks allowed: the
// postings take effect only then, so that a zeroing, a withdrawal or a block
// committed after the checks is not overrun. :Now is the moment the checks
// judged expiry by. A payment's day and week totals are the turnovers its
// checks counted plus its amount (NULL where there was no limit, so a limit
// set since holds it back); the turnovers change only by this service's
// payments, one at a time (a closing moves them, their sum unchanged).
const std::string kStillAllowed =
    " AND Block = 0 AND LA = :LA AND (ExpDate IS NULL OR NOT (CAST(:Now AS TIMESTAMP) > ExpDate))"
    " AND EXISTS (SELECT 1 FROM Cards c INNER JOIN Members m ON ((m.AccID = c.AccID) AND (m.AccMemID = c.AccMemID))"
    " WHERE c.CardID = :CardID AND c.AccID = Accounts.AccID AND c.Block = 0"
    " AND (c.ExpDate IS NULL OR NOT (CAST(:Now AS TIMESTAMP) > c.ExpDate)))";

const std::string kChargeSql =
    "UPDATE Accounts Set Saldo = Saldo - :Suma, Oborot = Oborot + :Suma WHERE AccId = :AccID" + kStillAllowed +
    " AND (LimTr IS NULL OR LimTr >= CAST(:Amount AS NUMERIC(18,4)))"
    " AND (LimDay IS NULL OR LimDay >= CAST(:DayTotal AS NUMERIC(18,4)))"
    " AND (LimWeek IS NULL OR LimWeek >= CAST(:WeekTotal AS NUMERIC(18,4)))"
    " AND Available - CAST(:Amount AS NUMERIC(18,4)) >= 0";

// A discount's turnover, its value given and the bonus it spends or
// accrues, in one guarded update. The bonus spent was valued on the balance
// the checks read; the accrual, like the table's percentage, counts on the
// discount turnover, which only this service's discounts move, one at a time.
const std::string kBookDiscountSql =
    "UPDATE Accounts SET DiscOborot = DiscOborot + :Suma, DiscGiven = DiscGiven + :Value, "
    "BonusToGive = BonusToGive + :BonusChange WHERE AccID = :AccID" +
    kStillAllowed;
const std::string kBookBonusDiscountSql = kBookDiscountSql + " AND BonusToGive = :Bonus";

// A posting whose account kept changing under it is given up after this
// many fresh checks (an update error).
constexpr int kPostingTries = 3;

// The two decimals the postings write.
Currency Cents(Currency amount) {
    return amount.Rounded(2);
}

std::optional<Currency> OptionalMoney(const TIBValue& v) {
    if (v.IsNull()) return std::nullopt;
    return v.AsCurrency();
}

std::optional<TDateTime> OptionalDate(const TIBValue& v) {
    if (v.IsNull()) return std::nullopt;
    return v.AsDateTime();
}

} // namespace

TCardAuthorizer::TCardAuthorizer(TIBDatabase& db, TSend send)
    : db_(db), send_(std::move(send)), trnPayment_(db, kTpbReadCommitted),
      trnTurnover_(db, kTpbTurnover), log_(db), eventLog_(db), receipts_(db) {}

TCardAuthorizer::~TCardAuthorizer() = default;

void TCardAuthorizer::DatabaseReady() {
    receipts_.InitReceipts();
}

void TCardAuthorizer::ServerConnected() {
    answers_.clear();
}

void TCardAuthorizer::BeforeDisconnect() {
    // A payment whose result has not come was never confirmed by its ECR:
    // it must not charge the customer.
    try {
        if (trnPayment_.InTransaction()) {
            WriteLog("Payment without result rolled back at disconnect", 0);
            trnPayment_.Rollback();
        }
    } catch (const std::exception& e) {
        WriteLogException("BeforeDisconnect", e);
    }
    openId_ = 0;
    answers_.clear();
    for (TDBLogQuery* log : {&log_, &eventLog_}) {
        try {
            if (log->Transaction.InTransaction()) log->Transaction.Commit();
        } catch (const std::exception& e) {
            WriteLogException("BeforeDisconnect", e);
        }
    }
}

void TCardAuthorizer::HandleMessage(const TServerMsg& m, bool newServer) {
    try {
        switch (m.Cop) {
        case COP_RPQ: Payment(m); break;
        case COP_PAY_PRE: PaymentPre(m); break;
        case COP_RDQ: Discount(m, newServer); break;
        case COP_DISCOUNT_PRE: DiscountPre(m); break;
        case COP_ANSWER:
        case COP_DISCOUNT: Result(m); break;
        default: break; // replies to COP_RESET, COP_NOANSWER, COP_REFUSE: nothing to do
        }
    } catch (const std::exception& e) {
        WriteLogException("SockClientDataIn", e);
    }
}

// --- Database steps --------------------------------------------------------------------

std::uint64_t TCardAuthorizer::Begin(const char* assertion) {
    if (trnPayment_.InTransaction()) {
        WriteLog(assertion, 0);
        trnPayment_.Rollback();
    }
    openId_ = 0;
    trnPayment_.StartTransaction();
    openId_ = ++nextId_;
    return openId_;
}

TIBSQL& TCardAuthorizer::Sql(const char* text) {
    std::unique_ptr<TIBSQL>& q = statements_[text];
    if (!q) {
        q = std::make_unique<TIBSQL>(trnPayment_);
        q->SetSQL(text);
    }
    q->Close();
    return *q;
}

void TCardAuthorizer::Exec(const char* sql, const std::function<void(TIBSQL&)>& bind) {
    TIBSQL& q = Sql(sql);
    bind(q);
    q.ExecQuery();
    q.Close();
}

void TCardAuthorizer::ReadCard(const std::string& cardNum, bool discount, TCard& card) {
    TIBSQL& q = Sql(discount ? kDiscountCardSql : kPaymentCardSql);
    q.ParamByName("ParCardNum").SetString(cardNum);
    q.ExecQuery();
    card = TCard();
    if (q.Eof()) {
        q.Close();
        return;
    }
    card.Found = true;
    card.AccID = q.FieldByName("AccID").AsInt64();
    card.CardID = q.FieldByName("CardID").AsInteger();
    card.PersonID = q.FieldByName("PersonID").AsInt64();
    card.AccBlock = q.FieldByName("AccBlock").AsInteger();
    card.CrdBlock = q.FieldByName("CrdBlock").AsInteger();
    card.LA = q.FieldByName("LA").AsInteger();
    card.CrdExpDate = OptionalDate(q.FieldByName("CrdExpDate"));
    card.AccExpDate = OptionalDate(q.FieldByName("AccExpDate"));
    card.Available = q.FieldByName("Available").AsCurrency();
    card.LimTr = OptionalMoney(q.FieldByName("LimTr"));
    card.LimDay = OptionalMoney(q.FieldByName("LimDay"));
    card.LimWeek = OptionalMoney(q.FieldByName("LimWeek"));
    if (discount) {
        card.Rule.DiscountType = q.FieldByName("DiscountType").AsInteger();
        card.Rule.DiscountFixed = q.FieldByName("DiscountFixed").AsDouble();
        card.Rule.DiscountTable = q.FieldByName("DiscountTable").AsString();
        card.Rule.DiscOborot = q.FieldByName("DiscOborot").AsCurrency();
        card.Rule.BonusToGive = q.FieldByName("BonusToGive").AsCurrency();
        card.BonusPrag = q.FieldByName("BonusPrag").AsCurrency();
        card.BonusVal = q.FieldByName("BonusVal").AsDouble();
    }
    q.Close();
}

int TCardAuthorizer::CheckCard(const TCard& card, const TCardRequest& r, TDateTime now) {
    if (!card.Found) return arNoAccount;
    if (card.CrdBlock != 0) return arCardBlocked;
    if (card.AccBlock != 0) return arAccountBlocked;
    if (card.CrdExpDate && now > *card.CrdExpDate) return arCardExpired;
    if (card.AccExpDate && now > *card.AccExpDate) return arAccountExpired;
    if (card.LA == 0) return 0;
    if (card.LA != 1) return arWrongLevel;
    TIBSQL& q = Sql(kPinSql);
    q.ParamByName("ParCardID").SetInteger(*card.CardID);
    q.ExecQuery();
    // A PIN not set matches nothing, nor does a typed one that is no number.
    const std::optional<std::int64_t> typed = PinNumber(r.Pin);
    const bool match = !q.Eof() && !q.FieldByName("Pin").IsNull() && typed && q.FieldByName("Pin").AsInt64() == *typed;
    q.Close();
    return match ? 0 : arWrongPin;
}

Currency TCardAuthorizer::Turnover(std::int64_t accID, const TPeriod& period) {
    if (!turnover_) {
        turnover_ = std::make_unique<TIBSQL>(trnTurnover_);
        turnover_->SetSQL(kTurnoverSql);
    }
    TIBSQL& q = *turnover_;
    q.ParamByName("Smetka").SetInt64(accID);
    q.ParamByName("DocType").SetInteger(dtCardPayment);
    q.ParamByName("OtKoga").SetDateTime(period.From);
    q.ParamByName("DoKoga").SetDateTime(period.To);
    q.ExecQuery();
    Currency sum = q.Eof() ? Currency() : q.Fields(0).AsCurrency();
    q.Close();
    return sum < Currency() ? -sum : sum;
}

void TCardAuthorizer::ReadLimitTotals(const TCard& card, Currency amount, TDateTime now, TLimitTotals& totals) {
    trnTurnover_.StartTransaction();
    try {
        if (card.LimDay) totals.Day = Turnover(card.AccID, DayOf(now)) + amount;
        if (card.LimWeek) totals.Week = Turnover(card.AccID, WeekOf(now)) + amount;
        trnTurnover_.Commit();
    } catch (...) {
        try {
            if (trnTurnover_.InTransaction()) trnTurnover_.Rollback();
        } catch (const std::exception&) {
            // The read's own error is the one to report.
        }
        throw;
    }
}

int TCardAuthorizer::CheckLimits(const TCard& card, const TCardRequest& r, TDateTime now, TLimitTotals& totals) {
    if (card.LimTr && *card.LimTr < r.Amount) return arTransactionLimit;
    if (card.LimDay || card.LimWeek) ReadLimitTotals(card, r.Amount, now, totals);
    if (totals.Day && *card.LimDay < *totals.Day) return arDayLimit;
    if (totals.Week && *card.LimWeek < *totals.Week) return arWeekLimit;
    if (card.Available - r.Amount < Currency()) return arNoMoney;
    return 0;
}

bool TCardAuthorizer::Posted(const std::string& sql, const TCard& card, TDateTime now,
                             const std::function<void(TIBSQL&)>& bind) {
    TIBSQL& q = Sql(sql.c_str());
    q.ParamByName("AccID").SetInt64(card.AccID);
    q.ParamByName("LA").SetInteger(card.LA);
    q.ParamByName("Now").SetDateTime(now);
    q.ParamByName("CardID").SetInteger(*card.CardID);
    bind(q);
    q.ExecQuery();
    const bool done = q.RowsAffected() == 1;
    q.Close();
    return done;
}

int TCardAuthorizer::CheckedPosting(const TCardRequest& r, bool discount, TCard& card,
                                    const std::function<int(TDateTime)>& moreChecks,
                                    const std::function<bool(TDateTime)>& post) {
    for (int tries = 1;; ++tries) {
        ReadCard(r.CardNum, discount, card);
        // Payments judge expiry and the periods of the limits by the
        // server's clock, discounts by this machine's.
        TDateTime now = Now();
        if (!discount) {
            TIBSQL& clock = Sql("SELECT FIRST 1 CURRENT_TIMESTAMP AS VREME FROM RDB$DATABASE;");
            clock.ExecQuery();
            now = clock.Fields(0).AsDateTime();
            clock.Close();
        }
        int code = CheckCard(card, r, now);
        if (code == 0) code = moreChecks(now);
        if (code != 0) return code;
        if (afterChecks_) afterChecks_();
        if (post(now)) return 0;
        if (tries == kPostingTries) throw std::runtime_error("the account changed at every posting attempt");
    }
}

// --- Rows of the log and answers ----------------------------------------------------------

void TCardAuthorizer::LogRow(const TServerMsg& m, const TCardRequest& r, int st, int cop, int errc,
                             const std::string& text) {
    AddLogLine(log_, m.Ecr, r.EcrID, r.BlockNo, st, cop, errc, text, r.DocLine, r.DocSrvID);
}

void TCardAuthorizer::RecordRefusal(const TServerMsg& m, const TCardRequest& r, int code, const TCard& card,
                                    bool discount) {
    if (discount)
        LogRow(m, r, SET_AUTH, COP_RDQ, 0, "DiscFORBID Card:" + r.CardNum);
    else
        LogRow(m, r, SET_AUTH, COP_ANSWER, code, "FORBID:" + r.CardNum + " ErrC:" + std::to_string(code));
    AddEventLine(eventLog_, r.DocSrvID, r.EcrID, code, discount ? dtDiscountFixed : dtCardPayment,
                 card.Found ? card.AccID : 0, card.Found ? card.CardID : std::nullopt, Cents(r.Amount),
                 card.Found ? card.PersonID : 0);
}

void TCardAuthorizer::Answer(std::uint8_t cop, const TServerMsg& m, const TCardRequest& r, std::uint64_t id,
                             const std::string& text) {
    if (send_(SET_AUTH, cop, m.Ecr, text)) {
        answers_.push_back({id, cop, m.Ecr, r});
        return;
    }
    // No result will come for it, and the ECR was never told: a payment or
    // discount it granted must not wait for one, nor charge anybody.
    const char* kind = cop == COP_ANSWER ? "COP_ANSWER" : "COP_DISCOUNT";
    if (id == 0 || id != openId_) {
        WriteLog(std::string(kind) + " for ECR " + std::to_string(m.Ecr) + " not sent", 0);
        return;
    }
    openId_ = 0;
    WriteLog(std::string(kind) + " for ECR " + std::to_string(m.Ecr) + ", card " + r.CardNum +
                 " not sent; rolled back",
             0);
    try {
        if (trnPayment_.InTransaction()) trnPayment_.Rollback();
    } catch (const std::exception& e) {
        WriteLogException(std::string(kind) + " rollback", e);
    }
}

// --- Payments ----------------------------------------------------------------------------

void TCardAuthorizer::Payment(const TServerMsg& m) {
    if (m.Err != 0) {
        send_(SET_AUTH, COP_RESET, m.Ecr, {});
        WriteLog("Impossible RPQ error: " + std::to_string(m.Err), 0);
        return;
    }
    const TCardRequest zeroCheck = ReadCardRequest(m.Buff, Currency());
    if (zeroCheck.Amount.Raw() == 0) {
        Answer(COP_ANSWER, m, zeroCheck, 0, PaymentRefusalText(arZeroTotal));
        return;
    }
    const TCardRequest r = ReadCardRequest(m.Buff, -Currency::FromRaw(131300));
    TCard card;
    try {
        const std::uint64_t id = Begin("Assertion failed trnPayment inactive");
        LogRow(m, r, m.Set, m.Cop, m.Err, r.CardNum + ";" + r.Amount.ToString(r.Decimals) + ";******;");
        const Currency suma = Cents(r.Amount);
        TLimitTotals totals;
        const int code = CheckedPosting(
            r, false, card,
            [&](TDateTime now) {
                totals = {};
                return CheckLimits(card, r, now, totals);
            },
            [&](TDateTime now) {
                return Posted(kChargeSql, card, now, [&](TIBSQL& q) {
                    q.ParamByName("Suma").SetCurrency(suma);
                    q.ParamByName("Amount").SetCurrency(r.Amount);
                    // A limit not checked (there was none) holds only while there is none.
                    for (const auto& [name, total] : {std::pair{"DayTotal", totals.Day}, {"WeekTotal", totals.Week}}) {
                        if (total)
                            q.ParamByName(name).SetCurrency(*total);
                        else
                            q.ParamByName(name).Clear();
                    }
                });
            });
        if (code != 0) {
            RecordRefusal(m, r, code, card, false);
            trnPayment_.Commit(); // it holds no change
            openId_ = 0;
            Answer(COP_ANSWER, m, r, 0, PaymentRefusalText(code, card.Available, r.Amount, r.Decimals));
            return;
        }
        Exec("INSERT INTO DocCard(TransID, DocType, DocSrvID, AccID, AccMemID, Suma, EcrID, CardID) "
             "VALUES(Gen_ID(tb_Doc_Id, 1), :DocType, :DocSrvID, :AccID, :AccMemID, :Suma, :EcrID, :CardID)",
             [&](TIBSQL& q) {
                 q.ParamByName("DocType").SetInteger(dtCardPayment);
                 q.ParamByName("DocSrvID").SetInteger(r.DocSrvID);
                 q.ParamByName("AccID").SetInt64(card.AccID);
                 q.ParamByName("AccMemID").SetInt64(card.PersonID % 100);
                 q.ParamByName("Suma").SetCurrency(suma);
                 q.ParamByName("EcrID").SetInteger(r.EcrID);
                 q.ParamByName("CardID").SetInteger(*card.CardID);
             });
        // The balances printed are those the posting leaves: less the amount as charged.
        const std::string lines = receipts_.BuildReceiptText(receipts_.SelectedTemplate(), r.DocSrvID, suma,
                                                             r.Decimals, std::to_string(card.PersonID));
        Answer(COP_ANSWER, m, r, id, lines);
    } catch (const std::exception& e) {
        WriteLogException("RPQ", e);
        try {
            if (trnPayment_.InTransaction()) trnPayment_.Rollback();
        } catch (const std::exception& rollback) {
            WriteLogException("RPQ rollback", rollback);
        }
        openId_ = 0;
        RecordRefusal(m, r, arUpdateError, card, false);
        Answer(COP_ANSWER, m, r, 0, PaymentRefusalText(arUpdateError));
    }
}

void TCardAuthorizer::PaymentPre(const TServerMsg& m) {
    const TCardRequest r = ReadCardRequest(m.Buff, -Currency::FromRaw(131300));
    send_(SET_AUTH, COP_NOANSWER, m.Ecr, {});
    RecordRefusal(m, r, arPaymentAtKeyboard, TCard(), false);
}

// --- Discounts ---------------------------------------------------------------------------

void TCardAuthorizer::Discount(const TServerMsg& m, bool newServer) {
    if (m.Err != 0) {
        send_(SET_AUTH, COP_RESET, m.Ecr, {});
        WriteLog("Impossible RDQ error: " + std::to_string(m.Err), 0);
        return;
    }
    const TCardRequest r = ReadCardRequest(m.Buff, Currency());
    if (r.Amount.Raw() == 0 || (r.DocSrvID != 0 && r.DocSrvID == lastDiscount_)) {
        send_(SET_AUTH, COP_REFUSE, m.Ecr, {});
        return;
    }
    try {
        const std::uint64_t id = Begin("RDQ: Assertion failed trnPayment inactive");
        LogRow(m, r, m.Set, m.Cop, m.Err, "RDQ:" + r.CardNum + ";" + r.Amount.ToString(r.Decimals) + ";******;");
        // Valued on the amount as booked, as the database values the document.
        const Currency suma = Cents(r.Amount);
        TCard card;
        TDiscount d;
        Currency bonus; // accrued (a refund's negative: taken back)
        const int code = CheckedPosting(
            r, true, card,
            [&](TDateTime) {
                bool tableOk = true;
                d = ComputeDiscount(card.Rule, suma, tableOk);
                if (!tableOk) WriteLog("Discount Percent Calculation Fail", 0);
                // The accrual both ways, on the turnover as booked: a refund
                // below a step takes its bonus back.
                bonus = BonusAccrual(card.Rule.DiscOborot, suma, card.BonusPrag, card.BonusVal);
                return 0;
            },
            [&](TDateTime now) {
                // Booked only while the account still allows it (and holds
                // the bonus the discount was valued on).
                return Posted(d.SpendsBonus ? kBookBonusDiscountSql : kBookDiscountSql, card, now, [&](TIBSQL& q) {
                    q.ParamByName("Suma").SetCurrency(suma);
                    q.ParamByName("Value").SetCurrency(d.Value);
                    q.ParamByName("BonusChange").SetCurrency(d.SpendsBonus ? bonus - d.Value : bonus);
                    if (d.SpendsBonus) q.ParamByName("Bonus").SetCurrency(card.Rule.BonusToGive);
                });
            });
        if (code != 0) {
            RecordRefusal(m, r, code, card, true);
            trnPayment_.Commit();
            openId_ = 0;
            send_(SET_AUTH, COP_REFUSE, m.Ecr, {});
            return;
        }
        const auto docCard = [&](int docType, Currency amount, std::optional<double> percent) {
            Exec(percent ? "INSERT INTO DocCard (TransID, DocType, AccID, DocSrvID, EcrID, AccMemID, CardID, Suma, "
                           "Discount) VALUES(Gen_ID(tb_Doc_Id, 1), :DocType, :AccID, :DocSrvID, :EcrID, :AccMemID, "
                           ":CardID, :Suma, :Discount)"
                         : "INSERT INTO DocCard (TransID, DocType, AccID, DocSrvID, EcrID, AccMemID, CardID, Suma) "
                           "VALUES(Gen_ID(tb_Doc_Id, 1), :DocType, :AccID, :DocSrvID, :EcrID, :AccMemID, :CardID, "
                           ":Suma)",
                 [&](TIBSQL& q) {
                     q.ParamByName("DocType").SetInteger(docType);
                     q.ParamByName("AccID").SetInt64(card.AccID);
                     q.ParamByName("DocSrvID").SetInteger(r.DocSrvID);
                     q.ParamByName("EcrID").SetInteger(r.EcrID);
                     q.ParamByName("AccMemID").SetInt64(card.PersonID % 100);
                     q.ParamByName("CardID").SetInteger(*card.CardID);
                     q.ParamByName("Suma").SetCurrency(amount);
                     if (percent) q.ParamByName("Discount").SetCurrency(Currency::FromDouble(*percent).Rounded(2));
                 });
        };
        // Refunds too, with their negative amount: an account's discount
        // documents add up to what its DiscOborot and DiscGiven moved, and a
        // bonus refund's document (DiscSuma negative) puts its bonus back in
        // the bonus rows.
        docCard(d.DocType, suma, d.Percent);
        // The accrual, taken back too, has its document.
        if (bonus != Currency()) docCard(dtBonusAdded, bonus, std::nullopt);
        Answer(COP_DISCOUNT, m, r, id, DiscountAnswer(d.Percent, newServer));
    } catch (const std::exception& e) {
        try {
            if (trnPayment_.InTransaction()) trnPayment_.Rollback();
        } catch (const std::exception& rollback) {
            WriteLogException("RDQ rollback", rollback);
        }
        openId_ = 0;
        WriteLog(std::string("RDQ: ERR_UPDATE ") + e.what(), 0);
        send_(SET_AUTH, COP_REFUSE, m.Ecr, {});
    }
}

void TCardAuthorizer::DiscountPre(const TServerMsg& m) {
    const TCardRequest r = ReadCardRequest(m.Buff, -Currency::FromRaw(131300));
    RecordRefusal(m, r, arDiscountAtKeyboard, TCard(), true);
    send_(SET_AUTH, COP_REFUSE, m.Ecr, {});
}

// --- Results of the answers ----------------------------------------------------------------

void TCardAuthorizer::Result(const TServerMsg& m) {
    auto it = std::find_if(answers_.begin(), answers_.end(),
                           [&](const TAnswerSent& a) { return a.Cop == m.Cop && a.Ecr == m.Ecr; });
    const char* kind = m.Cop == COP_ANSWER ? "COP_ANSWER" : "COP_DISCOUNT";
    if (it == answers_.end()) {
        WriteLog(std::string(kind) + " result for ECR " + std::to_string(m.Ecr) + " (Err " + std::to_string(m.Err) +
                     ") answers nothing sent; nothing done",
                 0);
        return;
    }
    const TAnswerSent a = *it;
    answers_.erase(it);
    const bool own = a.Id != 0 && a.Id == openId_ && trnPayment_.InTransaction();
    if (m.Err != 0) {
        if (own) {
            trnPayment_.Rollback();
            openId_ = 0;
        }
        WriteLog(std::string(kind) + " Answer error: " + std::to_string(m.Err), 0);
        return;
    }
    if (a.Id == 0) return; // a refusal reached the ECR
    if (!own) {
        WriteLog(std::string(kind) + " result for ECR " + std::to_string(m.Ecr) +
                     " confirms a request rolled back before; nothing committed",
                 0);
        return;
    }
    openId_ = 0;
    try {
        trnPayment_.Commit();
    } catch (const std::exception& e) {
        // The ECR has the answer but the posting is lost: say so loudly.
        WriteLogException(std::string(kind) + " commit for ECR " + std::to_string(m.Ecr) + ", card " +
                              a.Request.CardNum,
                          e);
        if (trnPayment_.InTransaction()) trnPayment_.Rollback();
        return;
    }
    if (m.Cop == COP_ANSWER) {
        LogRow(m, a.Request, m.Set, m.Cop, m.Err, "Payed:" + a.Request.CardNum);
    } else {
        LogRow(m, a.Request, m.Set, m.Cop, m.Err, "Discount:" + m.Buff + " Card:" + a.Request.CardNum);
        lastDiscount_ = a.Request.DocSrvID;
    }
}
