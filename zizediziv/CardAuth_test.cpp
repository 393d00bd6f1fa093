// Zizediziv's card requests against the real database server, the server's
// side played by the test: the messages the service sends are kept, the
// results are given by hand. Every refusal of a payment as a table; limits
// and expiry at their edges; the posting and its commit or rollback on the
// result, with each result applied to its own request; every discount rule
// with the bonus; the pre-requests.
#include "zizediziv/CardAuth.h"

#include "common/MerovoMsg.h"
#include "common/ServerProtocol.h"
#include "platform/CodePage.h"
#include "tests/support/TestDatabase.h"
#include "tillserver/testing/LogCapture.h"
#include "zizediziv/testing/CardData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace {

Currency C(const char* text) {
    return *Currency::Parse(text);
}

std::atomic<int> g_docSrvID{5000};

struct TSent {
    int Set, Cop, Ecr;
    std::string Buff;
};

class CardAuth : public ::testing::Test {
protected:
    void SetUp() override {
        SetFormatSettings();
        Database().Connect(db);
        Database().Connect(check);
        auth = std::make_unique<TCardAuthorizer>(db, [this](std::uint8_t set, std::uint8_t cop, int ecr,
                                                            const std::string& buff) {
            sent.push_back({set, cop, ecr, buff});
            // As the service's shell: a message over 255 bytes does not go out.
            return sendOk && kMsgHeaderSize + buff.size() <= kMaxMsgSize;
        });
        auth->DatabaseReady();
    }
    void TearDown() override {
        auth->BeforeDisconnect();
        auth.reset();
    }
    virtual TTestDatabase& Database() { return SharedTestDatabase(); }

    TTestAccount& Account(TTestAccount spec = {}) {
        accounts.push_back(std::make_unique<TTestAccount>(spec));
        AddTestAccount(check, *accounts.back());
        return *accounts.back();
    }
    // A request of the ECR (logical number ecr, serial 100000 + ecr).
    int Request(std::uint8_t cop, const std::string& card, const std::string& amount, const std::string& pin = {},
                int ecr = 1, int err = 0) {
        const int doc = ++g_docSrvID;
        TServerMsg m;
        m.Set = SET_AUTH;
        m.Cop = cop;
        m.Ecr = static_cast<std::uint8_t>(ecr);
        m.Err = static_cast<std::uint8_t>(err);
        m.Buff = std::to_string(100000 + ecr) + ";3;" + card + ";" + amount + ";" + pin + ";1;" + std::to_string(doc) + ";";
        sent.clear();
        auth->HandleMessage(m, true);
        return doc;
    }
    // The server's result of the last answer to that ECR.
    void Result(std::uint8_t cop, int err, int ecr = 1, const std::string& buff = {}) {
        TServerMsg m;
        m.Set = SET_AUTH;
        m.Cop = cop;
        m.Ecr = static_cast<std::uint8_t>(ecr);
        m.Err = static_cast<std::uint8_t>(err);
        m.Buff = buff;
        auth->HandleMessage(m, true);
    }
    const TSent& Only() {
        EXPECT_EQ(sent.size(), 1u);
        static const TSent none{0, 0, 0, {}};
        return sent.empty() ? none : sent.back();
    }
    Currency Saldo(const TTestAccount& a) { return AccountMoney(check, a.AccID, "Saldo"); }

    TLogCapture log;
    TIBDatabase db, check;
    std::vector<TSent> sent;
    bool sendOk = true; // false: the socket takes nothing
    std::unique_ptr<TCardAuthorizer> auth;
    std::vector<std::unique_ptr<TTestAccount>> accounts;
};

// --- Payments: refusals ----------------------------------------------------------------

struct TRefusal {
    const char* Name;
    std::function<void(TTestAccount&)> Spec;
    const char* Amount;
    const char* Pin;
    int Code;
    const char* Text;
};

TEST_F(CardAuth, EveryRefusalAnswersItsTextRecordsItAndChargesNothing) {
    const TDateTime today = Date();
    const TRefusal cases[] = {
        {"card blocked", [](TTestAccount& a) { a.CardBlock = 101; }, "5.00", "", 2, ".;FORBIDDEN;TRANSACTION;REASON:2;;"},
        {"account blocked", [](TTestAccount& a) { a.Block = 1; }, "5.00", "", 3, ".;FORBIDDEN;TRANSACTION;REASON:3;;"},
        {"card expires today", [&](TTestAccount& a) { a.CardExpDate = today; }, "5.00", "", 4,
         ".;FORBIDDEN;TRANSACTION;REASON:4;;"},
        {"account expired", [&](TTestAccount& a) { a.ExpDate = today - 1; }, "5.00", "", 5,
         ".;FORBIDDEN;TRANSACTION;REASON:5;;"},
        {"unknown level", [](TTestAccount& a) { a.LA = 2; }, "5.00", "", 6, ".;FORBIDDEN;TRANSACTION;REASON:6;;"},
        {"wrong PIN", [](TTestAccount& a) { a.LA = 1; a.Pin = 4321; }, "5.00", "4312", 7, ".;INVALID;@P@I@N;;;"},
        {"PIN that is no number", [](TTestAccount& a) { a.LA = 1; a.Pin = 4321; }, "5.00", "43x1", 7, ".;INVALID;@P@I@N;;;"},
        // A PIN not set protects the card too, and a PIN that is no number is not 0.
        {"PIN not set, none typed", [](TTestAccount& a) { a.LA = 1; }, "5.00", "", 7, ".;INVALID;@P@I@N;;;"},
        {"PIN not set, 0 typed", [](TTestAccount& a) { a.LA = 1; }, "5.00", "0", 7, ".;INVALID;@P@I@N;;;"},
        {"PIN 0, no number typed", [](TTestAccount& a) { a.LA = 1; a.Pin = 0; }, "5.00", "x", 7, ".;INVALID;@P@I@N;;;"},
        {"transaction limit", [](TTestAccount& a) { a.LimTr = C("50.00"); }, "50.01", "", 8,
         ".;TRANSACTION;LIMIT;EXCEEDED;;"},
        {"day limit 0", [](TTestAccount& a) { a.LimDay = Currency(); }, "0.01", "", 9, ".;DAY;LIMIT;EXCEEDED;;"},
        {"week limit", [](TTestAccount& a) { a.LimWeek = C("10.00"); }, "10.01", "", 10, ".;WEEK;LIMIT;EXCEEDED;;"},
        {"not enough money", [](TTestAccount& a) { a.Saldo = C("12.00"); }, "15.50", "", 12, nullptr},
    };
    for (const TRefusal& c : cases) {
        TTestAccount spec;
        c.Spec(spec);
        TTestAccount& a = Account(spec);
        const Currency before = Saldo(a);
        const int doc = Request(COP_RPQ, a.CardNum, c.Amount, c.Pin);
        const TSent& answer = Only();
        EXPECT_EQ(answer.Cop, COP_ANSWER) << c.Name;
        if (c.Text) EXPECT_EQ(answer.Buff, c.Text) << c.Name;
        else EXPECT_EQ(Win1251ToUtf8(answer.Buff), ".;НАЛИЧНИ:;@ @ @ @1@2@.@0@0;НЕДОСТИГ:;@ @ @ @ @3@.@5@0;") << c.Name;
        EXPECT_FALSE(auth->PaymentOpen()) << c.Name;
        const std::vector<TEventRow> events = EventRows(check, doc);
        ASSERT_EQ(events.size(), 1u) << c.Name;
        EXPECT_EQ(events[0].ErrCode, c.Code) << c.Name;
        EXPECT_EQ(events[0].DocType, 1) << c.Name;
        EXPECT_EQ(events[0].AccID, a.AccID) << c.Name;
        EXPECT_EQ(events[0].CardID, a.CardID) << c.Name;
        EXPECT_EQ(events[0].Suma, C(c.Amount)) << c.Name;
        EXPECT_EQ(LogTexts(check, doc), (std::vector<std::string>{a.CardNum + ";" + c.Amount + ";******;",
                                                                 "FORBID:" + a.CardNum + " ErrC:" + std::to_string(c.Code)}))
            << c.Name;
        for (const std::string& t : LogTexts(check, doc))
            EXPECT_EQ(t.find("4312"), std::string::npos) << c.Name << ": the PIN in the log";
        EXPECT_EQ(Saldo(a), before) << c.Name;
        EXPECT_TRUE(DocCardRows(check, a.AccID).empty()) << c.Name;
        Result(COP_ANSWER, 0, 1, answer.Buff); // a refusal that reached the ECR commits nothing
        EXPECT_EQ(Saldo(a), before) << c.Name;
    }
}

TEST_F(CardAuth, AnUnknownCardOrOneWithoutHolderIsAccountNotFound) {
    TTestAccount& a = Account();
    Execute(check, "UPDATE Cards SET AccID = NULL, AccMemID = NULL WHERE CardID = " + std::to_string(a.CardID));
    for (const std::string& card : {std::string("NO-SUCH-CARD"), a.CardNum}) {
        const int doc = Request(COP_RPQ, card, "1.00");
        EXPECT_EQ(Only().Buff, ".;ACCOUNT;NOT FOUND;;;");
        const std::vector<TEventRow> events = EventRows(check, doc);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].ErrCode, 1);
        EXPECT_FALSE(events[0].AccID.has_value());
        EXPECT_FALSE(events[0].CardID.has_value());
    }
}

TEST_F(CardAuth, AZeroTotalIsRefusedWithoutARecordAndABadRequestIsReset) {
    TTestAccount& a = Account();
    const int doc = Request(COP_RPQ, a.CardNum, "0.00");
    EXPECT_EQ(Only().Buff, ".;@Z@E@R@O;@T@O@T@A@L;;;");
    EXPECT_TRUE(LogTexts(check, doc).empty());
    EXPECT_TRUE(EventRows(check, doc).empty());
    Request(COP_RPQ, a.CardNum, "not a number");
    EXPECT_EQ(Only().Buff, ".;@Z@E@R@O;@T@O@T@A@L;;;");

    const int bad = Request(COP_RPQ, a.CardNum, "5.00", "", 1, 5);
    EXPECT_EQ(Only().Cop, COP_RESET);
    EXPECT_EQ(Only().Buff, "");
    EXPECT_TRUE(LogTexts(check, bad).empty());
    EXPECT_TRUE(log.Has("Impossible RPQ error: 5"));
}

// --- Payments: limits and expiry at their edges -------------------------------------------

TEST_F(CardAuth, LimitsAndExpiryAtTheirEdges) {
    const TDateTime today = Date();
    const TPeriod week = WeekOf(Now());
    struct Case {
        const char* name;
        std::function<void(TTestAccount&)> spec;
        // A payment already in DocCard, at this moment, for this amount.
        std::optional<TDateTime> earlierAt;
        const char* amount;
        bool granted;
    };
    const Case cases[] = {
        {"limit equal to the amount", [](TTestAccount& a) { a.LimTr = C("50.00"); }, {}, "50.00", true},
        {"no day limit", [](TTestAccount& a) { a.LimDay.reset(); }, {}, "90.00", true},
        {"the right PIN", [](TTestAccount& a) { a.LA = 1; a.Pin = 4321; }, {}, "5.00", true},
        {"card valid until tomorrow", [&](TTestAccount& a) { a.CardExpDate = today + 1; }, {}, "5.00", true},
        {"exactly the money there is", [](TTestAccount& a) { a.Saldo = C("12.00"); }, {}, "12.00", true},
        // 30 paid at midnight today counts today; at midnight tomorrow not.
        {"day: midnight today counts", [](TTestAccount& a) { a.LimDay = C("50.00"); }, today, "30.00", false},
        {"day: midnight tomorrow does not", [](TTestAccount& a) { a.LimDay = C("50.00"); }, today + 1, "30.00", true},
        {"week: this Monday counts", [](TTestAccount& a) { a.LimWeek = C("50.00"); }, week.From, "30.00", false},
        {"week: next Monday does not", [](TTestAccount& a) { a.LimWeek = C("50.00"); }, week.To, "30.00", true},
    };
    for (const Case& c : cases) {
        TTestAccount spec;
        c.spec(spec);
        TTestAccount& a = Account(spec);
        if (c.earlierAt) {
            TIBTransaction tr(check, kTpbReadCommitted);
            tr.StartTransaction();
            TIBSQL q(tr);
            q.SetSQL("INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, Suma, Data) "
                     "VALUES (Gen_ID(tb_Doc_Id, 1), 1, :AccID, 0, 30, :Data)");
            q.ParamByName("AccID").SetInt64(a.AccID);
            q.ParamByName("Data").SetDateTime(*c.earlierAt);
            q.ExecQuery();
            tr.Commit();
        }
        Request(COP_RPQ, a.CardNum, c.amount, "4321");
        EXPECT_EQ(Only().Buff[0] != '.', c.granted) << c.name << ": " << Only().Buff;
        Result(COP_ANSWER, 0);
    }
}

// --- Payments: the posting and the result -------------------------------------------------

TEST_F(CardAuth, AGrantedPaymentCommitsOnlyWhenItsAnswerReachedTheEcr) {
    TTestAccount& a = Account();
    Execute(check, "UPDATE Labels SET Selected = 'N'");
    Execute(check, "INSERT INTO Labels (RecNo, Name, Available, Saldo, Selected) VALUES (" +
                       std::to_string(a.AccID) + ", 'YName:', 'YLeft:', 'YSaldo:', 'Y')");
    // Three decimals from the ECR: the posting writes the two the documents
    // keep, and the receipt shows the balances that posting leaves (with the
    // request's three decimals), never one less the amount as sent.
    const int doc = Request(COP_RPQ, a.CardNum, "12.505", "9999");
    EXPECT_EQ(Only().Cop, COP_ANSWER);
    EXPECT_EQ(Only().Buff, "Name:Holder;Left:87.490;Saldo:87.490;;;");
    EXPECT_TRUE(auth->PaymentOpen());
    EXPECT_EQ(Saldo(a), C("100")); // not committed
    EXPECT_EQ(LogTexts(check, doc), std::vector<std::string>{a.CardNum + ";12.505;******;"});

    Result(COP_ANSWER, 0, 1, Only().Buff);
    EXPECT_FALSE(auth->PaymentOpen());
    EXPECT_EQ(Saldo(a), C("87.49"));
    EXPECT_EQ(AccountMoney(check, a.AccID, "Oborot"), C("12.51"));
    const std::vector<TDocCardRow> rows = DocCardRows(check, a.AccID);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].DocType, 1);
    EXPECT_EQ(rows[0].Suma, C("12.51"));
    EXPECT_EQ(rows[0].DocSrvID, doc);
    EXPECT_EQ(rows[0].EcrID, 100001);
    EXPECT_EQ(rows[0].CardID, a.CardID);
    EXPECT_EQ(LogTexts(check, doc).back(), "Payed:" + a.CardNum);
    Execute(check, "DELETE FROM Labels WHERE RecNo = " + std::to_string(a.AccID));
}

TEST_F(CardAuth, AnAnswerThatDidNotReachTheEcrRollsThePaymentBack) {
    for (int err : {ERR_BAD_LINE, ERR_TIMEOUT, ERR_ANSWER_LATE}) {
        TTestAccount& a = Account();
        const int doc = Request(COP_RPQ, a.CardNum, "10.00");
        ASSERT_TRUE(auth->PaymentOpen());
        Result(COP_ANSWER, err);
        EXPECT_FALSE(auth->PaymentOpen()) << err;
        EXPECT_EQ(Saldo(a), C("100")) << err;
        EXPECT_TRUE(DocCardRows(check, a.AccID).empty()) << err;
        EXPECT_TRUE(log.Has("COP_ANSWER Answer error: " + std::to_string(err))) << err;
        EXPECT_EQ(LogTexts(check, doc).size(), 1u) << err;
    }
}

TEST_F(CardAuth, ASecondRequestBeforeTheResultRollsTheFirstBackAndChargesOnce) {
    TTestAccount& a = Account();
    Request(COP_RPQ, a.CardNum, "10.00", "", 1);
    Request(COP_RPQ, a.CardNum, "4.00", "", 1);
    EXPECT_TRUE(log.Has("Assertion failed trnPayment inactive"));
    // The first answer came too late at the server; the second reached its ECR.
    Result(COP_ANSWER, ERR_ANSWER_LATE, 1);
    EXPECT_TRUE(auth->PaymentOpen());
    Result(COP_ANSWER, 0, 1);
    EXPECT_EQ(Saldo(a), C("96"));
    EXPECT_EQ(DocCardRows(check, a.AccID).size(), 1u);
}

TEST_F(CardAuth, EachResultIsAppliedToItsOwnRequestNeverToAnotherEcrs) {
    // A and B pay on ECRs 1 and 2; A's answer came too late at the server
    // while B's reached its register. B must be charged, A not.
    TTestAccount& a = Account();
    TTestAccount& b = Account();
    Request(COP_RPQ, a.CardNum, "10.00", "", 1);
    Request(COP_RPQ, b.CardNum, "7.00", "", 2);
    ASSERT_EQ(auth->AnswersWaiting(), 2u);
    Result(COP_ANSWER, ERR_ANSWER_LATE, 1);
    EXPECT_TRUE(auth->PaymentOpen()); // B's stays open for B's result
    Result(COP_ANSWER, 0, 2);
    EXPECT_EQ(Saldo(a), C("100"));
    EXPECT_EQ(Saldo(b), C("93"));
    EXPECT_EQ(auth->AnswersWaiting(), 0u);

    // A result no answer waits for touches nothing.
    Request(COP_RPQ, a.CardNum, "1.00", "", 3);
    Result(COP_ANSWER, 0, 4);
    EXPECT_TRUE(auth->PaymentOpen());
    EXPECT_TRUE(log.Has("COP_ANSWER result for ECR 4 (Err 0) answers nothing sent; nothing done"));
    // Nor does a good result for a request rolled back before.
    Request(COP_RPQ, b.CardNum, "1.00", "", 5);
    Result(COP_ANSWER, 0, 3);
    EXPECT_EQ(Saldo(a), C("100"));
    EXPECT_TRUE(log.Has("COP_ANSWER result for ECR 3 confirms a request rolled back before; nothing committed"));
    Result(COP_ANSWER, 0, 5);
    EXPECT_EQ(Saldo(b), C("92"));
}

TEST_F(CardAuth, AnAnswerThatDidNotGoOutWaitsForNoResultAndChargesNothing) {
    // A payment whose answer the socket did not take: no result will come for
    // it, so it is not queued and rolls back at once.
    TTestAccount& a = Account();
    TTestAccount& b = Account();
    sendOk = false;
    Request(COP_RPQ, a.CardNum, "10.00", "", 1);
    EXPECT_EQ(Only().Cop, COP_ANSWER); // it was tried
    EXPECT_EQ(auth->AnswersWaiting(), 0u);
    EXPECT_FALSE(auth->PaymentOpen());
    EXPECT_TRUE(log.Has("COP_ANSWER for ECR 1, card " + a.CardNum + " not sent; rolled back"));
    EXPECT_FALSE(log.Has("Assertion failed trnPayment inactive"));
    // The register's next payment gets its own result: it is charged, the
    // first never.
    sendOk = true;
    Request(COP_RPQ, b.CardNum, "7.00", "", 1);
    ASSERT_EQ(auth->AnswersWaiting(), 1u);
    Result(COP_ANSWER, 0, 1, Only().Buff);
    EXPECT_FALSE(auth->PaymentOpen());
    EXPECT_EQ(Saldo(a), C("100"));
    EXPECT_TRUE(DocCardRows(check, a.AccID).empty());
    EXPECT_EQ(Saldo(b), C("93"));
    EXPECT_FALSE(log.Has("confirms a request rolled back before"));

    // A discount likewise, and a refusal not sent waits for nothing either.
    TTestAccount spec;
    spec.DiscountType = 1;
    spec.DiscountFixed = 5;
    TTestAccount& d = Account(spec);
    sendOk = false;
    Request(COP_RDQ, d.CardNum, "40.00", "", 2);
    EXPECT_EQ(Only().Cop, COP_DISCOUNT);
    EXPECT_EQ(auth->AnswersWaiting(), 0u);
    EXPECT_FALSE(auth->PaymentOpen());
    EXPECT_TRUE(log.Has("COP_DISCOUNT for ECR 2, card " + d.CardNum + " not sent; rolled back"));
    Request(COP_RPQ, "NO-SUCH-CARD", "1.00", "", 2);
    EXPECT_EQ(Only().Buff, ".;ACCOUNT;NOT FOUND;;;");
    EXPECT_EQ(auth->AnswersWaiting(), 0u);
    sendOk = true;
    Request(COP_RDQ, d.CardNum, "40.00", "", 2);
    Result(COP_DISCOUNT, 0, 2, "C;" + Only().Buff);
    EXPECT_EQ(AccountMoney(check, d.AccID, "DiscOborot"), C("40"));
    EXPECT_EQ(AccountMoney(check, d.AccID, "DiscGiven"), C("2"));
    EXPECT_EQ(DocCardRows(check, d.AccID).size(), 1u);
}

TEST_F(CardAuth, TheReceiptLinesAlwaysFitOneMessage) {
    TTestAccount& a = Account();
    SelectOverlongReceiptTemplate(check, a.AccID);
    Request(COP_RPQ, a.CardNum, "10.00");
    const std::string buff = Only().Buff;
    EXPECT_LE(kMsgHeaderSize + buff.size(), kMaxMsgSize);
    // Every field is there; the lines the register prints first are whole,
    // and only the last is cut.
    EXPECT_EQ(std::count(buff.begin(), buff.end(), ';'), kLabelItems);
    for (int n = 1; n < kLabelItems; ++n)
        EXPECT_EQ(GetField(buff, n), std::string(30, static_cast<char>('A' + n - 1))) << n;
    EXPECT_EQ(GetField(buff, kLabelItems), "I");
    ASSERT_EQ(auth->AnswersWaiting(), 1u);
    Result(COP_ANSWER, 0, 1, buff);
    EXPECT_EQ(Saldo(a), C("90"));
    Execute(check, "DELETE FROM Labels WHERE RecNo = " + std::to_string(a.AccID));
}

// Between its requests the service holds no transaction open: one begun at
// its start (or at its last request) and left open would hold the
// database's oldest snapshot for as long as it runs, so that no record
// version written since could be collected.
TEST_F(CardAuth, BetweenRequestsTheServiceHoldsNoTransactionNorTheOldestSnapshot) {
    const auto openOfService = [&] { return OpenTransactionsOf(check, db); };
    EXPECT_EQ(openOfService(), 0) << "after its start";
    TTestAccount& a = Account();
    Execute(check, "UPDATE Labels SET Selected = 'N'");
    Execute(check, "INSERT INTO Labels (RecNo, Name, Saldo, Selected) VALUES (" + std::to_string(a.AccID) +
                       ", 'YName:', 'YSaldo:', 'Y')");
    Request(COP_RPQ, a.CardNum, "10.00", "9999");
    ASSERT_EQ(Only().Cop, COP_ANSWER);
    EXPECT_EQ(openOfService(), 1) << "the payment, until its result";
    Result(COP_ANSWER, 0, 1, Only().Buff);
    EXPECT_EQ(openOfService(), 0) << "after a payment";
    Request(COP_RPQ, "999999999", "10.00");
    EXPECT_EQ(openOfService(), 0) << "after a refusal";
    Request(COP_RDQ, a.CardNum, "10.00");
    Result(COP_DISCOUNT, 0, 1, Only().Buff);
    EXPECT_EQ(openOfService(), 0) << "after a discount";

    // Later, while the service waits: the oldest snapshot is past its work.
    const std::int64_t later = std::stoll(CommittedColumn(check, "SELECT CURRENT_TRANSACTION FROM RDB$DATABASE").at(0));
    EXPECT_GT(std::stoll(CommittedColumn(check, "SELECT MON$OLDEST_SNAPSHOT FROM MON$DATABASE").at(0)), later);
    Execute(check, "DELETE FROM Labels WHERE RecNo = " + std::to_string(a.AccID));
}

TEST_F(CardAuth, ADisconnectRollsAnOpenPaymentBack) {
    TTestAccount& a = Account();
    Request(COP_RPQ, a.CardNum, "10.00");
    ASSERT_TRUE(auth->PaymentOpen());
    auth->BeforeDisconnect();
    EXPECT_FALSE(auth->PaymentOpen());
    EXPECT_EQ(Saldo(a), C("100"));
    EXPECT_TRUE(DocCardRows(check, a.AccID).empty());
    EXPECT_EQ(auth->AnswersWaiting(), 0u);
}

// Another operator's change committed after a request's checks and before
// its posting (the service's second connection plays the operator): the
// posting does not overrun it; the request is checked again on what is
// there now and refused with that check's code, or granted on it.
TEST_F(CardAuth, AChangeCommittedBetweenTheChecksAndThePostingIsCheckedAgain) {
    struct Case {
        const char* name;
        std::uint8_t cop;
        std::function<void(TTestAccount&)> spec;
        std::function<std::string(const TTestAccount&)> change; // the statements committed meanwhile
        const char* answer;
        int code; // the event's code, 0 when granted
        const char* saldo;
        const char* bonus;
        int checks = 1; // times the checks passed
        const char* given = "0"; // DiscGiven after
    };
    const auto onAccount = [](const char* sets) {
        return [sets](const TTestAccount& a) {
            return std::string("UPDATE Accounts SET ") + sets + " WHERE AccID = " + std::to_string(a.AccID);
        };
    };
    const auto bonus = [](TTestAccount& a) { a.DiscountType = 3; a.BonusToGive = C("3.00"); };
    const Case cases[] = {
        {"payment, the account zeroed", COP_RPQ, [](TTestAccount&) {}, onAccount("Saldo = 0, Block = 3"),
         ".;FORBIDDEN;TRANSACTION;REASON:3;;", 3, "0", "0"},
        {"payment, money withdrawn", COP_RPQ, [](TTestAccount&) {}, onAccount("Saldo = Saldo - 95"), nullptr, 12, "5",
         "0"},
        {"payment, the card blocked", COP_RPQ, [](TTestAccount&) {},
         [](const TTestAccount& a) { return "UPDATE Cards SET Block = 101 WHERE CardID = " + std::to_string(a.CardID); },
         ".;FORBIDDEN;TRANSACTION;REASON:2;;", 2, "100", "0"},
        {"payment, a day limit set", COP_RPQ, [](TTestAccount&) {}, onAccount("LimDay = 5"), ".;DAY;LIMIT;EXCEEDED;;", 9,
         "100", "0"},
        {"payment, money put in", COP_RPQ, [](TTestAccount&) {}, onAccount("Saldo = Saldo + 5"), nullptr, 0, "95", "0"}, // still allowed
        {"bonus, the account zeroed", COP_RDQ, bonus, onAccount("Saldo = 0, BonusToGive = 0, Block = 3"), "", 3, "0",
         "0"},
        {"bonus, part of it given out", COP_RDQ, bonus, onAccount("BonusToGive = 1.00"), ";-8.33;;;;", 0, "100", "0",
         2, "1.00"}, // valued again on what is left
        {"discount, the account blocked", COP_RDQ, [](TTestAccount& a) { a.DiscountType = 1; a.DiscountFixed = 10; },
         onAccount("Block = 1"), "", 3, "100", "0"},
        {"discount with a bonus accrued, the account zeroed", COP_RDQ,
         [](TTestAccount& a) { a.DiscountType = 9; a.BonusPrag = C("10"); a.BonusVal = 3; },
         onAccount("Saldo = 0, Block = 3"), "", 3, "0", "0"},
        {"discount, money put in", COP_RDQ, [](TTestAccount& a) { a.DiscountType = 1; a.DiscountFixed = 10; },
         onAccount("Saldo = Saldo + 5"), ";-10.00;;;;", 0, "105", "0", 1, "1.20"}, // still allowed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestAccount spec;
        c.spec(spec);
        TTestAccount& a = Account(spec);
        int changes = 0;
        auth->SetAfterChecks([&] {
            if (changes++ == 0) Execute(check, c.change(a));
        });
        const int doc = Request(c.cop, a.CardNum, c.cop == COP_RPQ ? "10.00" : "12.00");
        auth->SetAfterChecks({});
        const bool payment = c.cop == COP_RPQ;
        if (c.code != 0) {
            EXPECT_EQ(Only().Cop, payment ? COP_ANSWER : COP_REFUSE);
            if (c.answer) {
                EXPECT_EQ(Only().Buff, c.answer);
            } else { // not enough money: what is left and the shortfall, 5.00 each
                EXPECT_NE(Only().Buff.find("@5@.@0@0;"), std::string::npos) << Only().Buff;
            }
            EXPECT_FALSE(auth->PaymentOpen());
            if (payment) Result(COP_ANSWER, 0, 1, Only().Buff); // the refusal reached the ECR
            ASSERT_EQ(EventRows(check, doc).size(), 1u);
            EXPECT_EQ(EventRows(check, doc)[0].ErrCode, c.code);
        } else {
            EXPECT_EQ(Only().Cop, payment ? COP_ANSWER : COP_DISCOUNT);
            if (c.answer) {
                EXPECT_EQ(Only().Buff, c.answer);
            }
            const TSent answer = Only();
            Result(answer.Cop, 0, 1, answer.Buff);
            EXPECT_TRUE(EventRows(check, doc).empty());
        }
        EXPECT_EQ(changes, c.checks);
        EXPECT_EQ(Saldo(a), C(c.saldo));
        EXPECT_EQ(AccountMoney(check, a.AccID, "BonusToGive"), C(c.bonus));
        EXPECT_EQ(AccountMoney(check, a.AccID, "DiscGiven"), C(c.given));
        EXPECT_EQ(DocCardRows(check, a.AccID).size(), c.code == 0 ? 1u : 0u);
    }
}

TEST_F(CardAuth, ALockedAccountIsAnUpdateErrorAndChargesNothing) {
    TTestAccount& a = Account();
    TIBTransaction other(check, kTpbReadCommitted);
    other.StartTransaction();
    TIBSQL q(other);
    q.SetSQL("UPDATE Accounts SET Holds = 0 WHERE AccID = :AccID");
    q.ParamByName("AccID").SetInt64(a.AccID);
    q.ExecQuery();
    const int doc = Request(COP_RPQ, a.CardNum, "10.00");
    EXPECT_EQ(Only().Buff, ".;UPDATE;ERROR;TRY AGAIN;;");
    EXPECT_FALSE(auth->PaymentOpen());
    other.Rollback();
    EXPECT_EQ(Saldo(a), C("100"));
    ASSERT_EQ(EventRows(check, doc).size(), 1u);
    EXPECT_EQ(EventRows(check, doc)[0].ErrCode, 101);
    EXPECT_EQ(LogTexts(check, doc).back(), "FORBID:" + a.CardNum + " ErrC:101");
}

TEST_F(CardAuth, APaymentPreRequestIsOnlyRecorded) {
    TTestAccount& a = Account();
    const int doc = Request(COP_PAY_PRE, a.CardNum, "3.00", "1111");
    EXPECT_EQ(Only().Cop, COP_NOANSWER);
    EXPECT_EQ(Only().Buff, "");
    const std::vector<TEventRow> events = EventRows(check, doc);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ErrCode, 97);
    EXPECT_EQ(events[0].DocType, 1);
    EXPECT_FALSE(events[0].AccID.has_value());
    EXPECT_EQ(LogTexts(check, doc), std::vector<std::string>{"FORBID:" + a.CardNum + " ErrC:97"});
    EXPECT_EQ(auth->AnswersWaiting(), 0u);
}

// --- Discounts ---------------------------------------------------------------------------

TEST_F(CardAuth, EveryDiscountRulePostsItsDocumentAndCommitsOnItsResult) {
    struct Case {
        const char* name;
        std::function<void(TTestAccount&)> spec;
        const char* amount;
        const char* answer;
        int docType;
        double discount;
        const char* given;       // DiscGiven after
        const char* bonusAfter;  // BonusToGive after
        const char* booked = nullptr; // the amount as booked, when not the amount itself
    };
    const Case cases[] = {
        {"none", [](TTestAccount&) {}, "12.00", ";0.00;;;;", 50, 0, "0.00", "0.00"},
        {"fixed", [](TTestAccount& a) { a.DiscountType = 1; a.DiscountFixed = 7.5; }, "12.00", ";-7.50;;;;", 50, 7.5,
         "0.90", "0.00"},
        // Valued on the amount as booked (4.27), as the database values DiscSuma.
        {"fixed on an amount of tenths of cents", [](TTestAccount& a) { a.DiscountType = 1; a.DiscountFixed = 50; },
         "4.265", ";-50.00;;;;", 50, 50, "2.14", "0.00", "4.27"},
        {"table", [](TTestAccount& a) { a.DiscountType = 2; a.DiscountTable = "100=2\r\n500=5\r\n1000=7"; a.DiscOborot = C("600"); },
         "40.00", ";-5.00;;;;", 51, 5, "2.00", "0.00"},
        {"bonus", [](TTestAccount& a) { a.DiscountType = 3; a.BonusToGive = C("3.00"); }, "12.00", ";-25.00;;;;", 52, 25,
         "3.00", "0.00"},
        {"bonus over the purchase", [](TTestAccount& a) { a.DiscountType = 3; a.BonusToGive = C("20.00"); }, "12.00",
         ";-99.99;;;;", 52, 99.99, "12.00", "8.00"},
        {"small bonus", [](TTestAccount& a) { a.DiscountType = 3; a.BonusToGive = C("1.00"); }, "6000.00", ";-0.01;;;;", 52,
         0.01, "0.60", "0.40"},
        {"another type", [](TTestAccount& a) { a.DiscountType = 9; }, "12.00", ";0.00;;;;", 69, 0, "0.00", "0.00"},
    };
    for (const Case& c : cases) {
        TTestAccount spec;
        c.spec(spec);
        TTestAccount& a = Account(spec);
        const Currency oborot = spec.DiscOborot;
        const int doc = Request(COP_RDQ, a.CardNum, c.amount);
        EXPECT_EQ(Only().Cop, COP_DISCOUNT) << c.name;
        EXPECT_EQ(Only().Buff, c.answer) << c.name;
        EXPECT_TRUE(DocCardRows(check, a.AccID).empty()) << c.name; // not before the result
        Result(COP_DISCOUNT, 0, 1, "C;" + std::string(c.answer));
        const std::vector<TDocCardRow> rows = DocCardRows(check, a.AccID);
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0].DocType, c.docType) << c.name;
        const Currency booked = C(c.booked ? c.booked : c.amount);
        EXPECT_EQ(rows[0].Suma, booked) << c.name;
        ASSERT_TRUE(rows[0].Discount.has_value()) << c.name;
        EXPECT_DOUBLE_EQ(*rows[0].Discount, c.discount) << c.name;
        EXPECT_EQ(AccountMoney(check, a.AccID, "DiscGiven"), C(c.given)) << c.name;
        EXPECT_EQ(AccountMoney(check, a.AccID, "DiscOborot"), oborot + booked) << c.name;
        EXPECT_EQ(AccountMoney(check, a.AccID, "BonusToGive"), C(c.bonusAfter)) << c.name;
        EXPECT_EQ(AccountMoney(check, a.AccID, "Saldo"), C("100")) << c.name;
        EXPECT_EQ(LogTexts(check, doc).back(), "Discount:C;" + std::string(c.answer) + " Card:" + a.CardNum) << c.name;
        EXPECT_EQ(auth->LastConfirmedDiscount(), doc) << c.name;
    }
}

TEST_F(CardAuth, BonusAccruesWithTheDiscountTurnover) {
    TTestAccount spec;
    spec.DiscountType = 1;
    spec.DiscountFixed = 2;
    spec.BonusPrag = C("100");
    spec.BonusVal = 5;
    spec.DiscOborot = C("180");
    TTestAccount& a = Account(spec);
    Request(COP_RDQ, a.CardNum, "250.00");
    Result(COP_DISCOUNT, 0);
    const std::vector<TDocCardRow> rows = DocCardRows(check, a.AccID);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].DocType, 70);
    EXPECT_EQ(rows[1].Suma, C("15"));
    EXPECT_FALSE(rows[1].Discount.has_value());
    EXPECT_EQ(AccountMoney(check, a.AccID, "BonusToGive"), C("15"));
}

// Purchases and refunds at the register (negative amounts) on every
// discount type, each request confirmed. Every request leaves its discount
// document, a refund's with its negative amount, so after each one the
// account's discount documents add up to what DiscOborot and DiscGiven
// moved and the bonus rows to BonusToGive. A refund on a bonus account gets
// 99.99 % and puts the purchase back onto the bonus instead of paying it out
// in cash; the accrual follows the discount turnover down as well as up, so
// a step crossed up and down earns once.
TEST_F(CardAuth, EveryRequestIsDocumentedSoTheDocumentsAddUpToTheTurnoverTheDiscountAndTheBonus) {
    struct TStep {
        const char* amount;
        const char* answer;
        const char* bonus; // BonusToGive after
        const char* given; // DiscGiven after
    };
    struct Case {
        const char* name;
        std::function<void(TTestAccount&)> spec;
        const char* deposit; // bonus put in by hand first, with its document
        std::vector<TStep> steps;
    };
    const auto accrual = [](TTestAccount& a, const char* oborot) {
        a.BonusPrag = C("100");
        a.BonusVal = 5;
        a.DiscOborot = C(oborot);
    };
    const Case cases[] = {
        {"no discount, up and down across a step", [&](TTestAccount& a) { accrual(a, "99"); }, nullptr,
         {{"2.00", ";0.00;;;;", "5", "0"}, {"-2.00", ";0.00;;;;", "0", "0"}, {"2.00", ";0.00;;;;", "5", "0"},
          {"-2.00", ";0.00;;;;", "0", "0"}}},
        {"fixed, a sale and its refund", [](TTestAccount& a) { a.DiscountType = 1; a.DiscountFixed = 5; }, nullptr,
         {{"20.00", ";-5.00;;;;", "0", "1.00"}, {"-20.00", ";-5.00;;;;", "0", "0"}}},
        {"fixed, a refund back below the step",
         [&](TTestAccount& a) { a.DiscountType = 1; a.DiscountFixed = 5; accrual(a, "90"); }, nullptr,
         {{"20.00", ";-5.00;;;;", "5", "1.00"}, {"-20.00", ";-5.00;;;;", "0", "0"}}},
        {"fixed, a refund of tenths of cents", [](TTestAccount& a) { a.DiscountType = 1; a.DiscountFixed = 50; },
         nullptr, {{"4.265", ";-50.00;;;;", "0", "2.14"}, {"-4.265", ";-50.00;;;;", "0", "0"}}},
        {"table, a refund only lowers the turnover",
         [](TTestAccount& a) { a.DiscountType = 2; a.DiscountTable = "0=2\r\n500=5"; a.DiscOborot = C("600"); }, nullptr,
         {{"-200.00", ";-5.00;;;;", "0", "-10.00"}, {"10.00", ";-2.00;;;;", "0", "-9.80"}}},
        {"another type", [](TTestAccount& a) { a.DiscountType = 9; }, nullptr,
         {{"12.00", ";0.00;;;;", "0", "0"}, {"-12.00", ";0.00;;;;", "0", "0"}}},
        {"bonus account without bonus: a refund becomes bonus", [](TTestAccount& a) { a.DiscountType = 3; }, nullptr,
         {{"-20.00", ";-99.99;;;;", "20.00", "-20.00"}, {"12.00", ";-99.99;;;;", "8.00", "-8.00"}}},
        {"bonus account, the refund of a purchase that spent bonus", [](TTestAccount& a) { a.DiscountType = 3; },
         "3.00", {{"12.00", ";-25.00;;;;", "0", "3.00"}, {"-12.00", ";-99.99;;;;", "12.00", "-9.00"}}},
        {"bonus account, a refund takes the step's bonus back",
         [&](TTestAccount& a) { a.DiscountType = 3; accrual(a, "95"); }, nullptr,
         {{"10.00", ";0.00;;;;", "5", "0"}, {"-10.00", ";-99.99;;;;", "10.00", "-10.00"}}},
        // The accrual taken back leaves the bonus below 0: the percentage
        // stays 99.99 for the refund and 0 for the purchase after it.
        {"bonus spent, then its purchase refunded below the step",
         [&](TTestAccount& a) { a.DiscountType = 3; accrual(a, "95"); }, nullptr,
         {{"10.00", ";0.00;;;;", "5", "0"}, {"20.00", ";-25.00;;;;", "0", "5.00"}, {"-30.00", ";-99.99;;;;", "25.00", "-25.00"},
          {"12.00", ";-99.99;;;;", "18.00", "-13.00"}}},
        {"bonus below 0", [&](TTestAccount& a) { a.DiscountType = 3; a.BonusToGive = -C("5"); }, nullptr,
         {{"12.00", ";0.00;;;;", "-5.00", "0"}, {"-2.00", ";-99.99;;;;", "-3.00", "-2.00"}}},
    };
    for (const Case& c : cases) {
        TTestAccount spec;
        c.spec(spec);
        TTestAccount& a = Account(spec);
        const std::string id = std::to_string(a.AccID);
        if (c.deposit) {
            Execute(check, std::string("UPDATE Accounts SET BonusToGive = ") + c.deposit + " WHERE AccID = " + id);
            Execute(check, "INSERT INTO DocCard (TransID, DocType, AccID, Suma) VALUES (Gen_ID(tb_Doc_Id, 1), 72, " + id +
                               ", " + c.deposit + ")");
        }
        Currency oborot = spec.DiscOborot;
        for (const TStep& step : c.steps) {
            SCOPED_TRACE(std::string(c.name) + ", " + step.amount);
            Request(COP_RDQ, a.CardNum, step.amount);
            EXPECT_EQ(Only().Cop, COP_DISCOUNT);
            EXPECT_EQ(Only().Buff, step.answer);
            Result(COP_DISCOUNT, 0);
            oborot += C(step.amount).Rounded(2);
            EXPECT_EQ(AccountMoney(check, a.AccID, "DiscOborot"), oborot);
            const Currency bonus = AccountMoney(check, a.AccID, "BonusToGive");
            EXPECT_EQ(bonus, C(step.bonus));
            const Currency given = AccountMoney(check, a.AccID, "DiscGiven");
            EXPECT_EQ(given, C(step.given));
            const auto sum = [&](const std::string& what, const std::string& from) {
                const std::optional<std::string> v =
                    FirstValue(check, "SELECT COALESCE(SUM(" + what + "), 0) FROM " + from + " AND AccID = " + id);
                return v ? *Currency::Parse(*v) : Currency::FromUnits(-999999);
            };
            // A bonus the account started with has no document.
            const Currency startBonus = c.deposit ? Currency() : spec.BonusToGive;
            EXPECT_EQ(startBonus + sum("Suma_Bonus", "DocCard_Bonus WHERE 1 = 1"), bonus);
            const std::string discounts = "DocCard WHERE DocType BETWEEN 50 AND 69";
            EXPECT_EQ(spec.DiscOborot + sum("Suma", discounts), oborot);
            EXPECT_EQ(sum("DiscSuma", discounts), given);
            EXPECT_EQ(AccountMoney(check, a.AccID, "Saldo"), C("100"));
        }
    }
    // A negative card payment stays a refund onto the card.
    TTestAccount& refund = Account();
    Request(COP_RPQ, refund.CardNum, "-10.00");
    EXPECT_EQ(Only().Cop, COP_ANSWER);
    Result(COP_ANSWER, 0, 1, Only().Buff);
    EXPECT_EQ(Saldo(refund), C("110"));
    ASSERT_EQ(DocCardRows(check, refund.AccID).size(), 1u);
    EXPECT_EQ(DocCardRows(check, refund.AccID)[0].Suma, -C("10"));
}

TEST_F(CardAuth, DiscountRefusalsAndTheRequestsAnsweredWithoutWork) {
    TTestAccount blockedSpec;
    blockedSpec.CardBlock = 101;
    TTestAccount& blocked = Account(blockedSpec);
    int doc = Request(COP_RDQ, blocked.CardNum, "12.00");
    EXPECT_EQ(Only().Cop, COP_REFUSE);
    EXPECT_EQ(Only().Buff, "");
    EXPECT_FALSE(auth->PaymentOpen());
    ASSERT_EQ(EventRows(check, doc).size(), 1u);
    EXPECT_EQ(EventRows(check, doc)[0].ErrCode, 2);
    EXPECT_EQ(EventRows(check, doc)[0].DocType, 50);
    EXPECT_EQ(LogTexts(check, doc).back(), "DiscFORBID Card:" + blocked.CardNum);

    doc = Request(COP_DISCOUNT_PRE, blocked.CardNum, "12.00");
    EXPECT_EQ(Only().Cop, COP_REFUSE);
    ASSERT_EQ(EventRows(check, doc).size(), 1u);
    EXPECT_EQ(EventRows(check, doc)[0].ErrCode, 98);

    // Zero, and the document whose discount was already confirmed: no work.
    TTestAccount& a = Account();
    doc = Request(COP_RDQ, a.CardNum, "0");
    EXPECT_EQ(Only().Cop, COP_REFUSE);
    EXPECT_TRUE(LogTexts(check, doc).empty());
    doc = Request(COP_RDQ, a.CardNum, "10.00");
    Result(COP_DISCOUNT, 0);
    TServerMsg again;
    again.Set = SET_AUTH;
    again.Cop = COP_RDQ;
    again.Ecr = 1;
    again.Buff = "100001;4;" + a.CardNum + ";10.00;;2;" + std::to_string(doc) + ";";
    sent.clear();
    auth->HandleMessage(again, true);
    EXPECT_EQ(Only().Cop, COP_REFUSE);
    EXPECT_EQ(LogTexts(check, doc).size(), 2u); // the request and the confirmation only
    EXPECT_EQ(DocCardRows(check, a.AccID).size(), 1u);

    // A discount whose answer did not reach the ECR leaves nothing.
    TTestAccount& c = Account();
    Request(COP_RDQ, c.CardNum, "10.00");
    Result(COP_DISCOUNT, ERR_BAD_LINE);
    EXPECT_TRUE(DocCardRows(check, c.AccID).empty());
    EXPECT_EQ(AccountMoney(check, c.AccID, "DiscOborot"), Currency());
    EXPECT_TRUE(log.Has("COP_DISCOUNT Answer error: 17"));
}

TEST_F(CardAuth, AnOlderServerGetsTheShortDiscountAnswer) {
    TTestAccount spec;
    spec.DiscountType = 1;
    spec.DiscountFixed = 7.5;
    TTestAccount& a = Account(spec);
    TServerMsg m;
    m.Set = SET_AUTH;
    m.Cop = COP_RDQ;
    m.Ecr = 1;
    m.Buff = "100001;3;" + a.CardNum + ";12.00;;1;" + std::to_string(++g_docSrvID) + ";";
    auth->HandleMessage(m, false);
    EXPECT_EQ(Only().Buff, "-7.50;");
}

// --- A long history ----------------------------------------------------------------------

// Today holds 200,000 card payments of other accounts, loaded without index
// statistics, as a database that grew since its indexes were made: left to
// itself the server reads the day's and the week's payments through the
// indexes on Data and DocType, every account's.
class CardAuthOnALongHistory : public CardAuth {
protected:
    TTestDatabase& Database() override { return own; }
    void SetUp() override {
        CardAuth::SetUp();
        ExecuteCommitted(check, "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 200000) DO BEGIN "
                                "INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, Suma, Data) "
                                "VALUES (GEN_ID(tb_Doc_Id, 1), 1, 500000 + MOD(:I, 1000), 0, 1.25, "
                                "DATEADD(MOD(:I, 86400) SECOND TO CAST(CURRENT_DATE AS TIMESTAMP))); "
                                "I = I + 1; END END");
    }
    void TearDown() override {
        CardAuth::TearDown();
        db.Close(); // before the database is dropped
        check.Close();
    }
    TTestDatabase own;
};

TEST_F(CardAuthOnALongHistory, ADayAndWeekLimitReadOnlyTheAccountsOwnPayments) {
    // 20 paid today; the limits leave room for exactly 30 more.
    TTestAccount spec;
    spec.LimDay = C("50.00");
    spec.LimWeek = C("50.00");
    TTestAccount& a = Account(spec);
    Request(COP_RPQ, a.CardNum, "20.00");
    Result(COP_ANSWER, 0);
    for (const auto& [amount, granted] : {std::pair{"30.01", false}, std::pair{"30.00", true}}) {
        const std::int64_t before = RowsRead(db).All();
        Request(COP_RPQ, a.CardNum, amount);
        const std::int64_t reads = RowsRead(db).All() - before;
        EXPECT_EQ(Only().Buff[0] != '.', granted) << amount << ": " << Only().Buff;
        // The card, the account, their checks and its own payments; a read of
        // the day's payments would be 200,000.
        EXPECT_LT(reads, 500) << amount;
        Result(COP_ANSWER, 0);
    }
    EXPECT_EQ(Saldo(a), C("50.00"));
}

} // namespace
