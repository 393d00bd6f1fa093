// The card requests of the ECRs as Zizediziv answers them: payments and
// payment pre-requests (9/129, 9/128), discounts and discount pre-requests
// (9/131, 9/130), and the server's results of the answers sent (9/4, 9/8).
//
// A granted payment or discount is posted in one open transaction
// (trnPayment: read committed, record versions, no wait) and commits only
// when the server reports that its answer reached the ECR; otherwise it
// rolls back. The card, member and account rows are judged as last
// committed: an operator's change still open in a backoffice form (which
// its Cancel may take back) neither refuses the card nor counts yet, and one
// committed after the checks is caught by the guarded posting below. A
// second writer of the account fails at once. The day and week turnovers alone are
// read in a read-only snapshot of their own: they move only by this
// service's committed payments and by a period closing, which holds its
// rows until it commits and must neither refuse a payment nor give it a
// fresh day or week. Only one
// such transaction is open at a time: a new request rolls an open one back
// (its answer came too late for its ECR, or the ECR would not have been
// served the next request).
//
// The server answers every COP_ANSWER and COP_DISCOUNT exactly once and in
// order (the result after the block went out, or at once with 4 or 6), so
// the answers sent wait in a queue and each result is applied to its own
// request: a result for a request that is no longer open touches nothing
// and is logged, and never the transaction of another ECR's request. An
// answer that did not go out waits for nothing: it is never queued, and the
// payment or discount it granted rolls back at once, with a log line (its
// ECR was never told, so nothing may be charged).
//
// The charge of a payment and the booking of a discount (its turnover, its
// value and the bonus it spends or accrues) take effect only while the
// account and the card still meet the conditions their checks used (the
// statement carries them): a zeroing, a withdrawal or a block
// committed after the checks makes the request checked again on what is
// there now, and refused with that check's code or granted on it. Every
// discount request, a refund's too, leaves its document, so an account's
// discount documents add up to what its turnover and discount moved.
//
// Refusals and pre-requests leave a Log row and an EventCard row, each in
// its own transaction; the PIN is never written anywhere. Every value goes
// to the database as a bound parameter. Errors: nothing raises out of
// HandleMessage; a database failure answers the request as an update error.
#pragma once

#include "common/IBDBDefs.h"
#include "common/ServerMsg.h"
#include "platform/IBClient.h"
#include "zizediziv/CardRules.h"
#include "zizediziv/ReceiptLines.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class TCardAuthorizer {
public:
    // Sends one message to the server: false when it did not go out (no
    // result will come for it).
    using TSend = std::function<bool(std::uint8_t set, std::uint8_t cop, int ecr, const std::string& buff)>;

    TCardAuthorizer(TIBDatabase& db, TSend send);
    ~TCardAuthorizer();
    TCardAuthorizer(const TCardAuthorizer&) = delete;
    TCardAuthorizer& operator=(const TCardAuthorizer&) = delete;

    // After every connect whose version is right: the receipt lines. Raises
    // what failed.
    void DatabaseReady();
    // A new connection to the server: answers of an earlier one get no result.
    void ServerConnected();
    // A message of set 9 from the server; newServer: the server introduced
    // itself as tillserver (the discount answer's form).
    void HandleMessage(const TServerMsg& m, bool newServer);
    // The database is about to close: an open payment or discount rolls
    // back (its ECR never confirmed it), the log rows commit.
    void BeforeDisconnect();

    // A payment or discount waits for its result.
    bool PaymentOpen() const { return trnPayment_.InTransaction(); }
    // Answers sent whose result has not come.
    std::size_t AnswersWaiting() const { return answers_.size(); }
    // The DocSrvID of the last discount the server confirmed (0: none).
    int LastConfirmedDiscount() const { return lastDiscount_; }
    // Called once a request's checks passed, right before its account is
    // charged (or its bonus moved): the tests commit a competing change there.
    void SetAfterChecks(std::function<void()> f) { afterChecks_ = std::move(f); }

private:
    // What the card query found.
    struct TCard {
        bool Found = false;
        std::int64_t AccID = 0;
        std::optional<int> CardID;
        std::int64_t PersonID = 0;
        int AccBlock = 0, CrdBlock = 0, LA = 0;
        std::optional<TDateTime> CrdExpDate, AccExpDate;
        Currency Available;
        std::optional<Currency> LimTr, LimDay, LimWeek;
        TDiscountRule Rule;
        Currency BonusPrag;
        double BonusVal = 0;
    };
    struct TAnswerSent {
        std::uint64_t Id = 0; // the request whose transaction it answers; 0 for a refusal
        std::uint8_t Cop = 0;
        int Ecr = 0;
        TCardRequest Request;
    };

    void Payment(const TServerMsg& m);
    void PaymentPre(const TServerMsg& m);
    void Discount(const TServerMsg& m, bool newServer);
    void DiscountPre(const TServerMsg& m);
    void Result(const TServerMsg& m);

    // Rolls an open transaction back (logging the text) and starts a new one.
    std::uint64_t Begin(const char* assertion);
    void ReadCard(const std::string& cardNum, bool discount, TCard& card);
    // The first check that fails, 0 when all pass.
    int CheckCard(const TCard& card, const TCardRequest& r, TDateTime now);
    // The day and week turnovers with the amount, as the limits were checked
    // against them (none where the account has no such limit).
    struct TLimitTotals {
        std::optional<Currency> Day, Week;
    };
    int CheckLimits(const TCard& card, const TCardRequest& r, TDateTime now, TLimitTotals& totals);
    // The totals of the card's limited periods, from one snapshot of what
    // is committed (trnTurnover_, committed again).
    void ReadLimitTotals(const TCard& card, Currency amount, TDateTime now, TLimitTotals& totals);
    // Reads the card and checks it (CheckCard, then moreChecks), then posts;
    // a posting that found the account changed since its checks (post gives
    // false) runs them again on what is there now. The code of the first
    // check that fails, 0 once posted; raises when the account changed at
    // every try.
    int CheckedPosting(const TCardRequest& r, bool discount, TCard& card,
                       const std::function<int(TDateTime)>& moreChecks, const std::function<bool(TDateTime)>& post);
    // Runs an update of the card's account guarded by the conditions its
    // checks used (:AccID, :LA, :Now, :CardID bound here, the rest by bind):
    // false when the account no longer meets them and nothing changed.
    bool Posted(const std::string& sql, const TCard& card, TDateTime now, const std::function<void(TIBSQL&)>& bind);
    Currency Turnover(std::int64_t accID, const TPeriod& period);
    // The statement of that text on trnPayment_, its cursor closed.
    TIBSQL& Sql(const char* text);
    void Exec(const char* sql, const std::function<void(TIBSQL&)>& bind);

    void LogRow(const TServerMsg& m, const TCardRequest& r, int st, int cop, int errc, const std::string& text);
    void RecordRefusal(const TServerMsg& m, const TCardRequest& r, int code, const TCard& card, bool discount);
    // Sends the answer and queues it for its result; one not sent is not
    // queued, and the open transaction of request `id` rolls back.
    void Answer(std::uint8_t cop, const TServerMsg& m, const TCardRequest& r, std::uint64_t id,
                const std::string& text);

    TIBDatabase& db_;
    TSend send_;
    TIBTransaction trnPayment_;
    // The statements of trnPayment_ by their text, each prepared once.
    std::map<std::string, std::unique_ptr<TIBSQL>> statements_;
    TIBTransaction trnTurnover_;
    std::unique_ptr<TIBSQL> turnover_; // on trnTurnover_
    TDBLogQuery log_;
    TDBLogQuery eventLog_;
    TReceiptLines receipts_;
    std::deque<TAnswerSent> answers_;
    std::uint64_t nextId_ = 0;
    std::uint64_t openId_ = 0; // the request of the open transaction
    int lastDiscount_ = 0;
    std::function<void()> afterChecks_;
};
