// The day and week limits of the card service across backoffice's period
// closings, on the real server: a closing folds the card payments into its
// carry-forward and deletes them, and the limits must go on counting them,
// while the balances and the carried documents stay what they were.
#include "backoffice/BoDBDefs.h"
#include "backoffice/admin/PeriodClosing.h"
#include "common/MerovoMsg.h"
#include "platform/MessageBox.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TestDatabase.h"
#include "zizediziv/CardAuth.h"
#include "zizediziv/CardRules.h"
#include "zizediziv/testing/CardData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace bo = backoffice;

namespace {

Currency C(const char* text) { return *Currency::Parse(text); }

class LimitsAcrossClosing : public ::testing::Test {
protected:
    void SetUp() override {
        SetFormatSettings();
        database.Connect(db);
        database.Connect(check);
        auth = std::make_unique<TCardAuthorizer>(db, [this](std::uint8_t, std::uint8_t, int, const std::string& buff) {
            answer = buff;
            return true;
        });
        auth->DatabaseReady();
    }
    void TearDown() override {
        auth->BeforeDisconnect();
        auth.reset();
    }

    TTestAccount& Account(TTestAccount spec) {
        accounts.push_back(std::make_unique<TTestAccount>(spec));
        AddTestAccount(check, *accounts.back());
        return *accounts.back();
    }

    // A payment at ECR 1 with the server's result that its answer arrived:
    // "granted", or the refusal's text.
    std::string Pay(const TTestAccount& a, const std::string& amount) {
        return PayAtEcr1(*auth, a.CardNum, amount, ++docSrvID, answer);
    }

    TDateTime Moment(const std::string& sql) {
        TIBTransaction tr(check, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL(sql);
        q.ExecQuery();
        const TDateTime t = q.Fields(0).AsDateTime();
        tr.Commit();
        return t;
    }

    // The server's present second, as the closing form proposes it, once
    // the payments so far all lie before that second.
    TDateTime EndAfterThePayments() {
        const TDateTime lastPaid = Moment("SELECT MAX(Data) FROM DocCard WHERE DocType = 1");
        TDateTime end = bo::WholeSeconds(bo::GetServerTime(check));
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             !(lastPaid < end) && std::chrono::steady_clock::now() < deadline;
             end = bo::WholeSeconds(bo::GetServerTime(check)))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return end;
    }

    // Closes the period up to EndAfterThePayments.
    void ClosePeriod() {
        const TDateTime end = EndAfterThePayments();
        bo::TPeriodClosing closing(check);
        closing.Backup = [](const std::string&) { return true; }; // the backup is not what is looked at here
        boxes.QueueAnswer(IDYES);
        const bo::TLastPeriod period = bo::ReadLastPeriod(check);
        ASSERT_TRUE(closing.Close(period.PerId, period.End, end, "period.gbk"));
    }

    // A document written as of `at`, as one of an earlier day is.
    void Document(const TTestAccount& a, int docType, Currency suma, TDateTime at) {
        TIBTransaction tr(check, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL("INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, Suma, Data) "
                 "VALUES (Gen_ID(tb_Doc_Id, 1), :DocType, :AccID, 0, :Suma, :Data)");
        q.ParamByName("DocType").SetInteger(docType);
        q.ParamByName("AccID").SetInt64(a.AccID);
        q.ParamByName("Suma").SetCurrency(suma);
        q.ParamByName("Data").SetDateTime(at);
        q.ExecQuery();
        tr.Commit();
    }

    // An account with a day limit of 30.00 and one with a week limit of 50.00.
    std::pair<TTestAccount&, TTestAccount&> LimitedAccounts() {
        TTestAccount daySpec, weekSpec;
        daySpec.LimDay = C("30.00");
        weekSpec.LimWeek = C("50.00");
        TTestAccount& day = Account(daySpec);
        return {day, Account(weekSpec)};
    }

    // How many of the account's payments the closings keep.
    std::string Kept(const TTestAccount& a) {
        return FirstValue(check, "SELECT COUNT(*) FROM FoldedPayments WHERE AccID = " + std::to_string(a.AccID))
            .value_or("-");
    }

    // The account's money documents as the reports see them.
    std::string MoneyDocuments(const TTestAccount& a) {
        return FirstValue(check, "SELECT LIST(DocType || ':' || Suma, ' ') FROM (SELECT DocType, Suma FROM DocCard "
                                 "WHERE DocType < 50 AND AccID = " +
                                     std::to_string(a.AccID) + " ORDER BY Data, TransID)")
            .value_or("-");
    }

    TTestDatabase database;
    TIBDatabase db, check;
    std::unique_ptr<TCardAuthorizer> auth;
    std::vector<std::unique_ptr<TTestAccount>> accounts;
    std::string answer;
    int docSrvID = 7000;
    TRecordingMessageBoxSink boxes;
};

const char* const kDayLimit = ".;DAY;LIMIT;EXCEEDED;;";
const char* const kWeekLimit = ".;WEEK;LIMIT;EXCEEDED;;";

TEST_F(LimitsAcrossClosing, AClosingGivesNoAccountAFreshDayOrWeek) {
    auto [day, week] = LimitedAccounts();
    ASSERT_EQ(Pay(day, "30.00"), "granted");
    ASSERT_EQ(Pay(week, "30.00"), "granted");
    EXPECT_EQ(Pay(day, "0.01"), kDayLimit);
    EXPECT_EQ(Pay(week, "20.01"), kWeekLimit);

    ClosePeriod();
    // The closing carried the payments forward as the reports expect them ...
    EXPECT_EQ(MoneyDocuments(day), "43:30.00");
    EXPECT_EQ(MoneyDocuments(week), "43:30.00");
    EXPECT_EQ(AccountMoney(check, day.AccID, "Saldo"), C("70"));
    // ... and the limits still count them: refused as before, what fits passes.
    EXPECT_EQ(Pay(day, "0.01"), kDayLimit);
    EXPECT_EQ(Pay(week, "20.01"), kWeekLimit);
    EXPECT_EQ(Pay(week, "20.00"), "granted");

    // A second closing keeps what the first one folded and folds the rest.
    ClosePeriod();
    EXPECT_EQ(MoneyDocuments(week), "43:50.00");
    EXPECT_EQ(AccountMoney(check, week.AccID, "Saldo"), C("50"));
    EXPECT_EQ(Pay(week, "0.01"), kWeekLimit);
    EXPECT_EQ(Pay(day, "0.01"), kDayLimit);
    EXPECT_EQ(FirstValue(check, "SELECT COUNT(*) FROM DocCard WHERE DocType = 1"), "0");
}

// A closing's transaction holds its rows (the payments it folds deleted
// from DocCard, their copies in FoldedPayments, the carried documents) until
// it commits, and a large one takes a while: the payments made meanwhile
// are judged on the turnover as last committed, neither refused for the
// closing nor let past a limit, before and after its commit.
TEST_F(LimitsAcrossClosing, APaymentWhileAClosingHoldsItsRowsIsJudgedOnTheCommittedTurnover) {
    auto [day, week] = LimitedAccounts();
    ASSERT_EQ(Pay(day, "10.00"), "granted");
    ASSERT_EQ(Pay(week, "10.00"), "granted");

    TIBTransaction closing(check, kTpbConcurrency);
    closing.StartTransaction();
    bo::TPeriodClosing::CarryForward(closing, EndAfterThePayments());
    EXPECT_EQ(Pay(day, "15.00"), "granted");
    EXPECT_EQ(Pay(day, "5.01"), kDayLimit);
    EXPECT_EQ(Pay(week, "25.00"), "granted");
    closing.Commit();

    EXPECT_EQ(Kept(day), "1");
    EXPECT_EQ(Kept(week), "1");
    EXPECT_EQ(Pay(day, "5.01"), kDayLimit);
    EXPECT_EQ(Pay(day, "5.00"), "granted");
    EXPECT_EQ(Pay(week, "15.01"), kWeekLimit);
    EXPECT_EQ(Pay(week, "15.00"), "granted");
    EXPECT_EQ(AccountMoney(check, day.AccID, "Saldo"), C("70"));
    EXPECT_EQ(MoneyDocuments(day), "43:10.00 1:15.00 1:5.00");
}

// The kept payments count only in the day and the week they were made in:
// a payment of yesterday leaves today's limit whole, one of the week before
// this week's. And they go with their account when the closing deletes it.
TEST_F(LimitsAcrossClosing, KeptPaymentsCountInTheirOwnDayAndWeekAndGoWithTheirAccount) {
    auto [day, week] = LimitedAccounts();
    TTestAccount& deleted = Account({});
    const TDateTime now = bo::GetServerTime(check);
    const TDateTime today = TDateTime(std::floor(now.Value));
    const TDateTime monday = WeekOf(now).From;
    const auto paid = [&](const TTestAccount& a, const char* suma, TDateTime at, int docType = 1) {
        Document(a, docType, C(suma), at);
    };
    paid(day, "25.00", today - 0.5); // yesterday noon
    // The Sunday before this week, when a closing of today still keeps it
    // (on a Sunday that day is a week back and dropped).
    const bool weekBeforeKept = monday - 1 >= today - 6;
    if (weekBeforeKept) paid(week, "45.00", monday - 0.5);
    // An account marked for deletion whose money adds up to nothing.
    paid(deleted, "10.00", now - 1.0 / 24);
    paid(deleted, "-10.00", now - 1.0 / 24, 10);
    Execute(check, "UPDATE Accounts SET Block = 4 WHERE AccID = " + std::to_string(deleted.AccID));

    ClosePeriod();
    EXPECT_EQ(Kept(day), "1");
    EXPECT_EQ(Pay(day, "30.00"), "granted");
    EXPECT_EQ(Pay(day, "0.01"), kDayLimit);
    if (weekBeforeKept) {
        EXPECT_EQ(Kept(week), "1");
        EXPECT_EQ(Pay(week, "50.00"), "granted");
        EXPECT_EQ(Pay(week, "0.01"), kWeekLimit);
    }
    EXPECT_EQ(FirstValue(check, "SELECT COUNT(*) FROM Accounts WHERE AccID = " + std::to_string(deleted.AccID)), "0");
    EXPECT_EQ(Kept(deleted), "0");
}

// Only the payments a limit window can still hold are kept: those of the
// end's day and the six days before it.
TEST_F(LimitsAcrossClosing, TheClosingKeepsOnlyWhatAWindowFromItsEndCanHold) {
    TTestAccount& a = Account({});
    const TDateTime end = bo::WholeSeconds(bo::GetServerTime(check));
    const TDateTime day = TDateTime(std::floor(end.Value));
    for (const TDateTime at : {day - 7, day - 6, end - 1.0 / 86400, end})
        Document(a, 1, C("1"), at);
    Execute(check, "INSERT INTO FoldedPayments (AccID, Data, Suma) VALUES (" + std::to_string(a.AccID) +
                       ", DATEADD(DAY, -8, CURRENT_DATE), 5)");
    TIBTransaction snapshot(check, kTpbConcurrency);
    snapshot.StartTransaction();
    bo::TPeriodClosing::CarryForward(snapshot, end);
    snapshot.Commit();
    // The one older than a week before (and the earlier closing's) are gone;
    // the one at the end stays a document.
    EXPECT_EQ(FirstValue(check, "SELECT COUNT(*) || ' ' || SUM(Suma) FROM FoldedPayments WHERE AccID = " +
                                    std::to_string(a.AccID)),
              "2 2.00");
    EXPECT_EQ(MoneyDocuments(a), "1:1.00 43:3.00");
}

} // namespace
