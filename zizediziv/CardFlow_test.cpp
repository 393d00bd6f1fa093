// Card requests end to end: a simulated register on the pseudo-terminal
// raises them, the real server engine forwards them, the service answers
// from the real database and the register receives the answer block. A
// payment is charged only when its answer reached the register.
#include "zizediziv/CardAuth.h"

#include "platform/CodePage.h"
#include "tools/ecrsim/EcrRequests.h"
#include "zizediziv/testing/CardData.h"
#include "zizediziv/testing/ServiceFixture.h"

#include <gtest/gtest.h>

namespace {

Currency C(const char* text) {
    return *Currency::Parse(text);
}

class CardFlow : public TZizedizivFixture {
protected:
    void SetUp() override {
        TZizedizivFixture::SetUp();
        SetFormatSettings();
        SharedTestDatabase().Connect(check);
        Start({1, 2});
        ASSERT_TRUE(WaitRunning());
    }
    TTestAccount& Account(TTestAccount spec = {}) {
        accounts.push_back(std::make_unique<TTestAccount>(spec));
        AddTestAccount(check, *accounts.back());
        return *accounts.back();
    }
    // The answer blocks the register received.
    std::vector<std::string> Answers(int ecr) {
        std::vector<std::string> texts;
        for (const TSimBlock& b : sim.Received(ecr))
            if (!b.Command) texts.push_back(b.Text);
        return texts;
    }
    // The service has the result of every answer it sent.
    bool Settled() {
        return WaitFor([&] { return service->Authorizer().AnswersWaiting() == 0 && !service->Authorizer().PaymentOpen(); },
                       20000);
    }
    Currency Saldo(const TTestAccount& a) { return AccountMoney(check, a.AccID, "Saldo"); }

    TIBDatabase check;
    std::vector<std::unique_ptr<TTestAccount>> accounts;
};

TEST_F(CardFlow, APaymentIsAnsweredWithTheReceiptLinesAndChargedOnceTheRegisterHasThem) {
    TTestAccount& a = Account();
    Execute(check, "UPDATE Labels SET Selected = 'N'");
    Execute(check, "INSERT INTO Labels (RecNo, Available, Selected) VALUES (" + std::to_string(a.AccID) +
                       ", 'YLeft ', 'Y')");
    sim.QueueRequest(1, CardPaymentRequest(a.CardNum, "12.50", ""));
    ASSERT_TRUE(WaitFor([&] { return !Answers(1).empty(); }, 20000));
    EXPECT_EQ(Answers(1)[0], "LEFT 87.50;;;;;"); // the register's code page has capitals only
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Saldo(a), C("87.50"));
    ASSERT_EQ(DocCardRows(check, a.AccID).size(), 1u);
    EXPECT_EQ(DocCardRows(check, a.AccID)[0].EcrID, 100001);
    EXPECT_TRUE(Answers(2).empty());
    Execute(check, "DELETE FROM Labels WHERE RecNo = " + std::to_string(a.AccID));
}

// Nine printed lines of thirty characters do not fit one message: the last
// line is cut, the register gets the answer and the payment is charged.
TEST_F(CardFlow, ReceiptLinesBeyondOneMessageAreCutAndThePaymentIsCharged) {
    TTestAccount& a = Account();
    SelectOverlongReceiptTemplate(check, a.AccID);
    sim.QueueRequest(1, CardPaymentRequest(a.CardNum, "10.00", ""));
    ASSERT_TRUE(WaitFor([&] { return !Answers(1).empty(); }, 20000));
    std::string expected;
    for (int item = 0; item < kLabelItems - 1; ++item)
        expected += std::string(30, static_cast<char>('A' + item)) + ";";
    EXPECT_EQ(Answers(1)[0], expected + "I;");
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Saldo(a), C("90"));
    EXPECT_EQ(DocCardRows(check, a.AccID).size(), 1u);
    Execute(check, "DELETE FROM Labels WHERE RecNo = " + std::to_string(a.AccID));
}

TEST_F(CardFlow, APaymentWhoseAnswerTheRegisterDidNotTakeIsRolledBack) {
    struct Case {
        const char* name;
        std::function<void(TEcrSimulator&)> fault;
        const char* error;
    };
    const Case cases[] = {
        {"refused with NAK nine times", [](TEcrSimulator& s) { s.InjectNaks(1, 9); }, "COP_ANSWER Answer error: 17"},
        {"never acknowledged", [](TEcrSimulator& s) { s.InjectNoAck(1, 20); }, "COP_ANSWER Answer error: 10"},
    };
    for (const Case& c : cases) {
        TTestAccount& a = Account();
        c.fault(sim);
        sim.QueueRequest(1, CardPaymentRequest(a.CardNum, "10.00", ""));
        ASSERT_TRUE(WaitFor([&] { return log.Has(c.error); }, 30000)) << c.name;
        ASSERT_TRUE(Settled()) << c.name;
        EXPECT_EQ(Saldo(a), C("100")) << c.name;
        EXPECT_TRUE(DocCardRows(check, a.AccID).empty()) << c.name;
        sim.InjectNaks(1, 0);
        sim.InjectNoAck(1, 0);
    }
}

TEST_F(CardFlow, ARefusalReachesTheRegisterAndChargesNothing) {
    TTestAccount spec;
    spec.LA = 1;
    spec.Pin = 4321;
    TTestAccount& a = Account(spec);
    sim.QueueRequest(2, CardPaymentRequest(a.CardNum, "5.00", "1234"));
    ASSERT_TRUE(WaitFor([&] { return !Answers(2).empty(); }, 20000));
    EXPECT_EQ(Answers(2)[0], ".;INVALID;@P@I@N;;;");
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Saldo(a), C("100"));
}

TEST_F(CardFlow, ADiscountIsAnsweredAsAPercentageAndPostedOnceTheRegisterHasIt) {
    TTestAccount spec;
    spec.DiscountType = 1;
    spec.DiscountFixed = 5;
    TTestAccount& a = Account(spec);
    sim.QueueRequest(1, CardDiscountRequest(a.CardNum, "40.00", ""));
    ASSERT_TRUE(WaitFor([&] { return !Answers(1).empty(); }, 20000));
    EXPECT_EQ(Answers(1)[0], "C;;-5.00;;;;");
    ASSERT_TRUE(Settled());
    ASSERT_EQ(DocCardRows(check, a.AccID).size(), 1u);
    EXPECT_EQ(DocCardRows(check, a.AccID)[0].DocType, 50);
    EXPECT_EQ(AccountMoney(check, a.AccID, "DiscGiven"), C("2.00"));
}

TEST_F(CardFlow, APreRequestReleasesTheRegisterWithoutAnAnswer) {
    TTestAccount& a = Account();
    // The payment after it is answered, and is the only answer the register gets.
    sim.QueueRequest(1, CardPaymentPreRequest(a.CardNum, "5.00", ""));
    sim.QueueRequest(1, CardPaymentRequest(a.CardNum, "1.00", ""));
    ASSERT_TRUE(WaitFor([&] { return !Answers(1).empty(); }, 20000));
    EXPECT_EQ(Answers(1).size(), 1u);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Saldo(a), C("99"));
}

// The database connection cut while it runs: the next request ends the run
// with the database message and gives the sets back; nothing is charged.
// A start from the menu afterwards serves again.
TEST_F(CardFlow, ALostDatabaseConnectionStopsTheRunAndAStartAgainServes) {
    TTestAccount& a = Account();
    CutAttachment(service->Database());
    sim.QueueRequest(1, CardPaymentRequest(a.CardNum, "10.00", ""));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(service->Stops, std::vector<int>{1});
    EXPECT_FALSE(service->Running());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Няма връзка с база данни:\r\nLocalHost:" + SharedTestDatabase().Path()});
    EXPECT_TRUE(log.Has("database connection lost"));
    EXPECT_TRUE(WaitFor([&] { return Holder(1) == 0 && Holder(2) == 0; }));
    EXPECT_EQ(Saldo(a), C("100"));
    EXPECT_TRUE(DocCardRows(check, a.AccID).empty());

    service->Start(false, false);
    ASSERT_TRUE(WaitRunning());
    sim.QueueRequest(2, CardPaymentRequest(a.CardNum, "10.00", ""));
    ASSERT_TRUE(WaitFor([&] { return Saldo(a) == C("90"); }, 30000));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(DocCardRows(check, a.AccID).size(), 1u);
}

} // namespace
