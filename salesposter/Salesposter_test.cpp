// salesposter's lifecycle end to end: the real server engine on simulated
// ECRs, the real database server, the service's own socket. The start that
// runs and posts, every start that stops with its reason and message, the
// takes tried to the last ECR, the Log rows of a run and its stops.
#include "salesposter/Salesposter.h"

#include "platform/CodePage.h"
#include "salesposter/testing/SalesDb.h"
#include "salesposter/testing/ServiceFixture.h"
#include "tools/ecrsim/EcrRequests.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

namespace {

class SalesposterLifecycle : public TSalesposterFixture {
protected:
    void SetUp() override {
        TSalesposterFixture::SetUp();
        SharedTestDatabase().Connect(db);
        ResetSharedSalesData(db);
    }

    std::vector<std::string> LogRows() {
        std::vector<std::string> rows;
        TIBTransaction tr(db, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL("SELECT Buff FROM Log ORDER BY LogID");
        for (q.ExecQuery(); !q.Eof(); q.Next())
            rows.push_back(q.Fields(0).AsString());
        return rows;
    }

    TIBDatabase db;
};

const TStatusField* Field(const std::vector<TStatusField>& fields, const std::string& name) {
    for (const TStatusField& f : fields)
        if (f.Name == name) return &f;
    return nullptr;
}

TEST_F(SalesposterLifecycle, TheAutomaticStartTakesSet1OnEverySelectedEcrAndPosts) {
    TRecorded& s = Start({1, 3});
    ASSERT_TRUE(WaitRunning());
    EXPECT_NE(Holder(1), 0);
    EXPECT_NE(Holder(3), 0);
    EXPECT_EQ(Holder(2), 0);
    EXPECT_EQ(s.Title(), "salesposter v3.0.0");
    EXPECT_EQ(s.TakenEcrs(), "1,3,");
    EXPECT_TRUE(s.Core().ServerIdentified);
    EXPECT_TRUE(boxes.Boxes.empty());
    const std::vector<TStatusField> fields = s.StatusFields();
    std::vector<std::string> names;
    for (const TStatusField& f : fields) {
        names.push_back(f.Name);
        EXPECT_TRUE(f.Good) << f.Name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"eState", "eIzbrani", "eDB", "eDBVersion", "eServer"}));
    EXPECT_EQ(Field(fields, "eIzbrani")->Text, "1,3");
    EXPECT_EQ(Field(fields, "eDBVersion")->Text, "3005");

    // It posts what the register sells.
    sim.QueueRequest(3, SaleLine("0", "7", "2.50", "2"));
    sim.QueueRequest(3, ReceiptPaymentRecord({.Base = "5.00", .Amounts = {"5.00"}, .Paid = "5.00"}));
    ASSERT_TRUE(WaitFor([&] { return Documents(db, 3).size() == 1; }, 10000));
    EXPECT_EQ(Documents(db, 3)[0].Totals[0], *Currency::Parse("5.00"));

    s.Stop(7);
    EXPECT_TRUE(WaitFor([&] { return Holder(1) == 0 && Holder(3) == 0; }));
    EXPECT_EQ(s.TakenEcrs(), "");
    const std::vector<TStatusField> stopped = s.StatusFields();
    EXPECT_EQ(Win1251ToUtf8(Field(stopped, "eIzbrani")->Text), "НЯМА ЗАЕТИ!");
    EXPECT_FALSE(Field(stopped, "eIzbrani")->Good);

    std::vector<std::string> run;
    for (const std::string& row : LogRows())
        if (row.rfind("salesposter", 0) == 0) run.push_back(row);
    EXPECT_EQ(run, (std::vector<std::string>{
                       "salesposter: Starting program", "salesposter: Opening connection",
                       "salesposter: Connected to ECR server", "salesposter Answer COP_REQ:TILLSERVER",
                       "salesposter Answer COP_REQ:TILLSERVER", "salesposter: Stoping program"}));
}

// A start that stops: what the test changes first, the reason and the message.
class SalesposterStartStops : public SalesposterLifecycle, public ::testing::WithParamInterface<int> {
public:
    struct TCase {
        const char* Name;
        std::function<void(SalesposterStartStops&)> Prepare;
        std::vector<int> Ecrs;
        int Reason;
        std::string Message; // UTF-8
    };
    static const std::vector<TCase>& Cases();

    // Another client holds set 1 on these ECRs.
    void HoldSet1(std::initializer_list<int> ecrs) {
        other = Connect();
        for (int ecr : ecrs)
            Take(*other, SET_SALES, ecr);
    }
    std::unique_ptr<TTestClient> other;
};

const std::vector<SalesposterStartStops::TCase>& SalesposterStartStops::Cases() {
    static const std::vector<TCase> cases{
        {"NoEcrSelected", [](SalesposterStartStops&) {}, {}, 9, "Няма избрани касови апарати!"},
        {"AnEcrNotInKasi", [](SalesposterStartStops&) {}, {1, 5, 6}, 10,
         "Неописани касови апарати в базата данни:\r\n5,6"},
        {"TheFirstTakeRefusedTheLastStillTried", [](SalesposterStartStops& f) { f.HoldSet1({3}); }, {3, 4}, 5,
         "Незаети касови апарати:\r\nECR: 3 - Err:2\r\nСет 1 на касов апарат 3 е зает: сет 1 се държи от 127.0.0.1\r\n"},
        {"AKasiRowOutOfRange",
         [](SalesposterStartStops& f) { ExecSql(f.db, {"UPDATE Kasi SET Model = 11 WHERE LogNo = 2"}); }, {1}, 11,
         "Range check error"},
    };
    return cases;
}

TEST_P(SalesposterStartStops, StopsWithItsReasonAndMessage) {
    const TCase& c = Cases()[static_cast<std::size_t>(GetParam())];
    Config(c.Ecrs);
    c.Prepare(*this);
    TRecorded& s = Create();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(s.Stops, std::vector<int>{c.Reason});
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, c.Message);
    EXPECT_FALSE(s.Running());
    EXPECT_FALSE(s.DatabaseConnected());
    if (other) {
        EXPECT_TRUE(WaitFor([&] { return Holder(4) == 0; })); // the last ECR was taken, then given back
    }
    ExecSql(db, {"UPDATE Kasi SET Model = 1 WHERE LogNo = 2"});
}

INSTANTIATE_TEST_SUITE_P(Cases, SalesposterStartStops,
                         ::testing::Range(0, static_cast<int>(SalesposterStartStops::Cases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(
                                 SalesposterStartStops::Cases()[static_cast<std::size_t>(info.param)].Name);
                         });

TEST_F(SalesposterLifecycle, TheTakesAreTriedToTheLastAndTheRefusalsLogged) {
    auto other = Connect();
    Take(*other, SET_SALES, 3);
    TRecorded& s = Start({3, 4});
    ASSERT_TRUE(WaitStopped());
    EXPECT_TRUE(log.Has("Not taken ECRs:\r\nECR: 3 - Err:2\r\n"));
    std::vector<std::string> answers;
    for (const std::string& row : LogRows())
        if (row.find("Answer COP_REQ:") != std::string::npos) answers.push_back(row);
    EXPECT_EQ(answers.size(), 2u); // 3 refused, 4 still asked
    EXPECT_EQ(s.NotTaken(), std::vector<std::string>{"ECR: 3 - Err:2"});
}

TEST_F(SalesposterLifecycle, ACancelledLoginEndsTheProgramAtTheAutomaticStartAndOnlyStopsAtAManualOne) {
    WriteIni(SharedTestDatabase().Path(), "not-the-password");
    SetLogInDialogHandler([](TLogInPrompt&) { return false; });
    Config({1});
    service = std::make_unique<TRecorded>(*config);
    QSignalSpy end(service.get(), &TTrayService::EndProgram);
    QSignalSpy loaded(service.get(), &TTrayService::Loaded);
    service->SetDelays(20, 20, 20);
    service->Create("v3.0.0.4");
    ASSERT_TRUE(WaitFor([&] { return loaded.count() == 1; }, 20000));
    EXPECT_EQ(end.count(), 1);
    // Before the dialog: the login is not defined.
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0],
              "Вашето потребителско име и парола не са дефинирани.\r\nСвържете се администратора на програмата.");
    // The log's line says what failed.
    EXPECT_TRUE(log.Has("OpenDatabase EXCEPTION: user name and password not accepted\r\n335544472")) << log.Text();

    service->Start(false, false);
    EXPECT_EQ(end.count(), 1);
    EXPECT_EQ(service->Stops, std::vector<int>{13});
    EXPECT_EQ(BoxTexts().size(), 2u); // the refusal again, and no stop message after it
}

// A login typed in the dialog that then meets no database is not kept.
TEST_F(SalesposterLifecycle, ATypedLoginIsKeptOnlyWhenItConnected) {
    WriteIni(NewTestDatabasePath(), "not-the-password"); // no database file there
    SetLogInDialogHandler([](TLogInPrompt& prompt) {
        prompt.Password = TestServer().Password;
        return true;
    });
    Config({1});
    TRecorded& s = Create();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(s.Stops, std::vector<int>{1});
    EXPECT_EQ(config->Record.DbPassword.Get(), "not-the-password");
}

TEST_F(SalesposterLifecycle, AServerThatGoesAwayStopsItSilentlyWithItsLogRow) {
    TRecorded& s = Start({2});
    ASSERT_TRUE(WaitRunning());
    engine.Stop();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(s.Stops, std::vector<int>{8});
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_EQ(LogRows().back(), "salesposter: Disconnected from server");
}

TEST_F(SalesposterLifecycle, TheOptionsAreReadAtEveryStart) {
    Config({1});
    WriteFileBytes(dir.File("salesposter.INI"), "[Options]\nSearch_BAR_Q_byPlu=1\nAllowItemRequest=0\n");
    TRecorded& s = Create();
    ASSERT_TRUE(WaitRunning());
    EXPECT_TRUE(s.Core().Options.Search_BAR_Q_byPlu);
    EXPECT_FALSE(s.Core().Options.AllowItemRequest);
    s.Stop(7);
    s.Core().Options = {};
    s.WriteOptions();
    EXPECT_EQ(ReadFileBytes(dir.File("salesposter.INI")), "[Options]\nSearch_BAR_Q_byPlu=0\nAllowItemRequest=1\n");
}

// The database connection cut while it runs: the next record ends the run
// with the database message, the sets go back and nothing is staged by that
// run. A start from the menu afterwards posts again.
TEST_F(SalesposterLifecycle, ALostDatabaseConnectionStopsTheRunAndAStartAgainPosts) {
    TRecorded& s = Start({3});
    ASSERT_TRUE(WaitRunning());
    CutAttachment(s.Database());
    sim.QueueRequest(3, SaleLine("0", "7", "2.50", "2"));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(s.Stops, std::vector<int>{1});
    EXPECT_FALSE(s.Running());
    // The failed record's own error box comes first, the stop's message last.
    ASSERT_FALSE(BoxTexts().empty());
    EXPECT_EQ(BoxTexts().back(), "Няма връзка с база данни:\r\nLocalHost:" + SharedTestDatabase().Path());
    EXPECT_TRUE(WaitFor([&] { return Holder(3) == 0; }));
    EXPECT_TRUE(Documents(db, 3).empty());
    EXPECT_EQ(CommittedColumn(db, "SELECT COUNT(*) FROM TrnLines"), std::vector<std::string>{"0"});

    s.Start(false, false);
    ASSERT_TRUE(WaitRunning());
    sim.QueueRequest(3, SaleLine("0", "7", "2.50", "2"));
    sim.QueueRequest(3, ReceiptPaymentRecord({.Base = "5.00", .Amounts = {"5.00"}, .Paid = "5.00"}));
    ASSERT_TRUE(WaitFor([&] { return Documents(db, 3).size() == 1; }, 20000));
    EXPECT_EQ(Documents(db, 3)[0].Totals[0], *Currency::Parse("5.00"));
}

// A run whose database was closed under it: the next record ends the run
// with the database message instead of failing on its own.
TEST_F(SalesposterLifecycle, ARunWhoseDatabaseIsClosedStopsWithTheDatabaseMessage) {
    TRecorded& s = Start({3});
    ASSERT_TRUE(WaitRunning());
    s.Database().Close();
    sim.QueueRequest(3, SaleLine("0", "7", "2.50", "2"));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(s.Stops, std::vector<int>{1});
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"Няма връзка с база данни:\r\nLocalHost:" + SharedTestDatabase().Path()});
    EXPECT_TRUE(WaitFor([&] { return Holder(3) == 0; }));
}

} // namespace
