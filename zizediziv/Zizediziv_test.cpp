// Zizediziv's lifecycle end to end: the real server engine on simulated
// ECRs, the real database server, the service's own socket. The start that
// runs, every start that stops with its reason and message, the login
// dialog after a refused login, and the stops of a running service.
#include "zizediziv/Zizediziv.h"

#include "common/ServerMsg.h"
#include "common/ServerProtocol.h"
#include "common/SockCmps.h"
#include "platform/CodePage.h"
#include "tests/support/TcpPeer.h"
#include "zizediziv/CardAuth.h"
#include "zizediziv/testing/CardData.h"
#include "zizediziv/testing/ServiceFixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using ZizedizivLifecycle = TZizedizivFixture;

std::string U(const std::string& ansi) {
    return Win1251ToUtf8(ansi);
}

TEST_F(ZizedizivLifecycle, TheAutomaticStartTakesSet9OnEveryChosenEcrAndRuns) {
    TRecordedZizediziv& z = Start({1, 3});
    QSignalSpy loaded(&z, &TTrayService::Loaded);
    ASSERT_TRUE(WaitRunning());
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_NE(Holder(1), 0);
    EXPECT_NE(Holder(3), 0);
    EXPECT_EQ(Holder(2), 0);
    EXPECT_EQ(z.Title(), "Zizediziv v3.0.3");
    EXPECT_EQ(z.DbVersion(), 3004);
    EXPECT_TRUE(z.ServerIdentified());
    EXPECT_EQ(z.ServerVersionText(), "v1.0.8.1");
    EXPECT_TRUE(boxes.Boxes.empty());

    const std::vector<TStatusField> fields = z.StatusFields();
    std::vector<std::string> names;
    for (const TStatusField& f : fields) {
        names.push_back(f.Name);
        EXPECT_TRUE(f.Good) << f.Name << ": " << U(f.Text);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"eState", "eIzbrani", "eDB", "eDBVersion", "eServer"}));
    EXPECT_EQ(U(StatusField(fields, "eState")->Text), "СТАРТИРАН");
    EXPECT_EQ(StatusField(fields, "eIzbrani")->Text, "1, 3");
    EXPECT_EQ(StatusField(fields, "eDB")->Text, "LocalHost:" + SharedTestDatabase().Path());
    EXPECT_EQ(StatusField(fields, "eDBVersion")->Text, "3004");
    EXPECT_EQ(StatusField(fields, "eServer")->Text, "IP: 127.0.0.1  Port: " + std::to_string(engine.TcpPort()));

    // A stop from the menu is silent and gives the sets back.
    z.Stop(7);
    EXPECT_FALSE(z.Running());
    EXPECT_FALSE(z.DatabaseConnected());
    EXPECT_TRUE(WaitFor([&] { return Holder(1) == 0 && Holder(3) == 0; }));
    EXPECT_TRUE(boxes.Boxes.empty());
    const std::vector<TStatusField> stopped = z.StatusFields();
    EXPECT_EQ(U(StatusField(stopped, "eState")->Text), "СПРЯН");
    EXPECT_FALSE(StatusField(stopped, "eState")->Good);
    EXPECT_FALSE(StatusField(stopped, "eDB")->Good);
    EXPECT_FALSE(StatusField(stopped, "eServer")->Good);

    // Started again from the menu: at once, and it runs again.
    z.Start(false, false);
    ASSERT_TRUE(WaitRunning());
    EXPECT_NE(Holder(1), 0);
}

// A start that stops: what the test changes first, the reason and the message.
class ZizedizivStartStops : public TZizedizivFixture, public ::testing::WithParamInterface<int> {
public:
    struct TCase {
        const char* Name;
        std::function<void(ZizedizivStartStops&)> Prepare;
        std::vector<int> Ecrs;
        int Reason;
        std::string Message; // UTF-8, the box's text or its beginning
    };
    static const std::vector<TCase>& Cases();

};

const std::vector<ZizedizivStartStops::TCase>& ZizedizivStartStops::Cases() {
    static const std::vector<TCase> cases{
        {"NoEcrChosen", [](ZizedizivStartStops&) {}, {}, 9, "Няма избрани касови апарати!"},
        {"OneOfThreeTakesRefused", [](ZizedizivStartStops& f) { f.HoldSet(SET_AUTH, {2}); }, {1, 2, 3}, 5,
         "Незаети касови апарати:\r\nЛог. No: 2 - Set: 9; Err: 2\r\n"},
        {"TheFirstAndTheLastRefusedAfterTryingAll", [](ZizedizivStartStops& f) { f.HoldSet(SET_AUTH, {1, 3}); }, {1, 2, 3}, 5,
         "Незаети касови апарати:\r\nЛог. No: 1 - Set: 9; Err: 2\r\nЛог. No: 3 - Set: 9; Err: 2\r\n"},
        {"WrongSetPassword",
         [](ZizedizivStartStops& f) {
             f.record.SetPassword(SET_AUTH).Set("secret");
             f.RestartEngine("v1.0.8.1", 6000);
         },
         {4}, 5,
         "Незаети касови апарати:\r\nЛог. No: 4 - Set: 9; Err: 8\r\n"
         "Сет 9 на касов апарат 4: паролата на сета в настройките на програмата е грешна\r\n"},
        {"ServerOlderThan1081", [](ZizedizivStartStops& f) { f.RestartEngine("v1.0.7.9", 6000); }, {1}, 15,
         "Грешка !\r\nСтара версия на tillserver !\r\nТекуща: v1.0.7.9\r\nНеобходима: v1.0.8.1 или по-нова"},
        {"ServerNotListening",
         [](ZizedizivStartStops& f) {
             f.refusing = std::make_unique<TRefusingPort>();
             f.config->Record.ServerPort = f.refusing->Port();
         },
         {1}, 3,
         "Няма връзка с ECR Server!\r\n\r\nУверете се, че ECR Server е стартиран,\r\nTCP/IP протокола е "
         "инсталиран и\r\nадреса и порта на сървъра са правилни!"},
        {"DatabaseMissing", [](ZizedizivStartStops& f) { f.WriteIni(NewTestDatabasePath()); }, {1}, 1,
         "Няма връзка с база данни:\r\nLocalHost:"},
    };
    return cases;
}

TEST_P(ZizedizivStartStops, StopsWithItsReasonAndMessage) {
    const TCase& c = Cases()[static_cast<std::size_t>(GetParam())];
    Config(c.Ecrs);
    c.Prepare(*this);
    TRecordedZizediziv& z = Create();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(z.Stops, std::vector<int>{c.Reason});
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text.substr(0, c.Message.size()), c.Message);
    EXPECT_FALSE(z.Running());
    EXPECT_FALSE(z.DatabaseConnected());
    EXPECT_FALSE(z.ServerConnected());
    for (int ecr : c.Ecrs) {
        if (!other) {
            EXPECT_TRUE(WaitFor([&] { return Holder(ecr) == 0; })) << "ECR " << ecr;
        }
    }
    // From the menu the same stop; the old server's box has no owner, the
    // others belong to the main form.
    z.SetMessageOwner(this);
    z.Start(false, false);
    ASSERT_TRUE(WaitFor([&] { return z.Stops.size() == 2; }, 20000));
    EXPECT_EQ(z.Stops[1], c.Reason);
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[1].Owner, c.Reason == 15 ? nullptr : static_cast<void*>(this));
}

INSTANTIATE_TEST_SUITE_P(Cases, ZizedizivStartStops,
                         ::testing::Range(0, static_cast<int>(ZizedizivStartStops::Cases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(ZizedizivStartStops::Cases()[static_cast<std::size_t>(info.param)].Name);
                         });

TEST_F(ZizedizivLifecycle, ADatabaseOfAnotherVersionStopsWithBothVersionsAndDialects) {
    TTestDatabase own;
    {
        TIBDatabase db;
        own.Connect(db);
        TIBTransaction tr(db);
        tr.StartTransaction();
        db.ExecuteImmediate(tr, "UPDATE Config SET DB_Version = 3005 WHERE DB_Options = 'ZIZEDIZIV'");
        tr.Commit();
    }
    WriteIni(own.Path());
    TRecordedZizediziv& z = Start({1});
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(z.Stops, std::vector<int>{2});
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "Грешка!!!\r\nНекоректна версия на Базата Данни\r\nLocalHost:" + own.Path() +
                                 "\r\nТекуща: 3005 SQL диалект: 3\r\nНЕОБХОДИМА: 3004 SQL диалект: 3"
                                 "\r\nПрограмата е по-стара от базата данни: инсталирайте текущата версия на програмата.");
    const std::vector<TStatusField> fields = z.StatusFields();
    EXPECT_EQ(U(StatusField(fields, "eDBVersion")->Text), "3005;    НЕОБХОДИМА: 3004");
    EXPECT_FALSE(StatusField(fields, "eDBVersion")->Good);
    service.reset();
}

// --- The login dialog after a refused login ----------------------------------------

TEST_F(ZizedizivLifecycle, ARefusedLoginAsksAgainAndKeepsWhatWasTyped) {
    WriteIni(SharedTestDatabase().Path(), "not-the-password");
    std::vector<std::string> asked;
    int answers = 0;
    SetLogInDialogHandler([&](TLogInPrompt& prompt) {
        asked.push_back(prompt.UserName + "/" + prompt.DatabaseName);
        // The first answer is wrong again; the second is right.
        prompt.Password = ++answers == 1 ? "still-wrong" : TestServer().Password;
        return true;
    });
    TRecordedZizediziv& z = Start({1});
    ASSERT_TRUE(WaitRunning());
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "SYSDBA/LocalHost:" + SharedTestDatabase().Path());
    EXPECT_EQ(config->Record.DbPassword.Get(), TestServer().Password);
    EXPECT_TRUE(boxes.Boxes.empty());

    // The typed login is in the settings file for the next start.
    z.Stop(7);
    service.reset();
    config.reset();
    TZizedizivConfig reread(dir.File("Zizediziv"));
    EXPECT_EQ(reread.Record.DbPassword.Get(), TestServer().Password);
}

// "&Стоп" chosen while the automatic start's login dialog is open ends that
// start: when the dialog closes, with OK or with Cancel, the start goes no
// further (no database, no server, no login saved, the program not ended).
// A start from the menu afterwards runs as any other.
TEST_F(ZizedizivLifecycle, AStartStoppedWhileItsLoginDialogIsOpenEndsWhenTheDialogCloses) {
    for (const bool pressOk : {true, false}) {
        SCOPED_TRACE(pressOk ? "OK pressed" : "Cancel pressed");
        WriteIni(SharedTestDatabase().Path(), "not-the-password");
        Config({1});
        config->Record.DbPassword.Set("not-the-password"); // as the last row's run saved it otherwise
        service = std::make_unique<TRecordedZizediziv>(*config);
        QSignalSpy end(service.get(), &TTrayService::EndProgram);
        QSignalSpy loaded(service.get(), &TTrayService::Loaded);
        SetLogInDialogHandler([&](TLogInPrompt& prompt) {
            service->Stop(7); // the menu's stop while the dialog waits
            prompt.Password = TestServer().Password;
            return pressOk;
        });
        service->SetDelays(20, 20, 20);
        service->Create("v3.0.3.1");
        ASSERT_TRUE(WaitFor([&] { return loaded.count() == 1; }, 20000));
        EXPECT_EQ(service->Stops, std::vector<int>{7});
        EXPECT_FALSE(service->RunActive());
        EXPECT_FALSE(service->DatabaseConnected());
        EXPECT_EQ(end.count(), 0);
        EXPECT_FALSE(WaitFor([&] { return service->ServerConnected() || Holder(1) != 0; }, 300));
        EXPECT_EQ(config->Record.DbPassword.Get(), "not-the-password");
        EXPECT_TRUE(boxes.Boxes.empty());

        SetLogInDialogHandler([](TLogInPrompt& prompt) {
            prompt.Password = TestServer().Password;
            return true;
        });
        service->Start(false, false);
        ASSERT_TRUE(WaitRunning());
        EXPECT_NE(Holder(1), 0);
        service->Stop(7);
        service.reset();
        config.reset();
    }
}

TEST_F(ZizedizivLifecycle, ACancelledLoginEndsTheProgramAtTheAutomaticStartAndStopsAtAManualOne) {
    WriteIni(SharedTestDatabase().Path(), "not-the-password");
    int asked = 0;
    SetLogInDialogHandler([&](TLogInPrompt&) {
        ++asked;
        return false;
    });
    Config({1});
    service = std::make_unique<TRecordedZizediziv>(*config);
    QSignalSpy end(service.get(), &TTrayService::EndProgram);
    QSignalSpy loaded(service.get(), &TTrayService::Loaded);
    service->SetDelays(20, 20, 20);
    service->Create("v3.0.3.1");
    ASSERT_TRUE(WaitFor([&] { return loaded.count() == 1; }, 20000));
    EXPECT_EQ(end.count(), 1);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(service->Stops.empty());
    EXPECT_TRUE(boxes.Boxes.empty());

    service->Start(false, false);
    EXPECT_EQ(end.count(), 1);
    EXPECT_EQ(service->Stops, std::vector<int>{13});
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0],
              "Вашето потребителско име и парола не са дефинирани.\r\nСвържете се администратора на програмата.");
    // A cancelled login keeps the stored one.
    EXPECT_EQ(config->Record.DbPassword.Get(), "not-the-password");
}

// --- Stops of a running service ---------------------------------------------------

TEST_F(ZizedizivLifecycle, AServerThatGoesAwayStopsTheServiceSilently) {
    TRecordedZizediziv& z = Start({2});
    ASSERT_TRUE(WaitRunning());
    engine.Stop();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(z.Stops, std::vector<int>{8});
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_FALSE(z.DatabaseConnected());
    // No reconnect of its own: the server back does not start the service.
    StartEngine();
    EXPECT_FALSE(WaitFor([&] { return z.Running(); }, 300));
}

// Headless no one can choose Start: a service whose server went away starts
// again by itself once it answers, with a log line per try and the reason in
// its status; the operator's stop ends the tries, whether one was due or not.
TEST_F(ZizedizivLifecycle, HeadlessAServiceWhoseServerWentAwayStartsAgainByItselfButNotAfterTheOperatorsStop) {
    TRecordedZizediziv& z = Start({2});
    z.SetRestartsByItself(true);
    ASSERT_TRUE(WaitRunning());
    engine.Stop();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(z.Stops, std::vector<int>{8});
    EXPECT_TRUE(z.RestartPending());
    const std::vector<TStatusField> fields = z.StatusFields();
    const TStatusField* why = StatusField(fields, "eStopReason");
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(U(why->Text), "Нов старт (опит 1) предстои. Касовият сървър затвори връзката");

    // The first try finds no server (a socket error), the next one the server back.
    ASSERT_TRUE(WaitFor([&] { return z.Stops.size() == 2; }, 20000));
    EXPECT_EQ(z.Stops[1], 3);
    EXPECT_EQ(z.RestartTries(), 2);
    StartEngine();
    z.Record().ServerPort = engine.TcpPort();
    ASSERT_TRUE(WaitFor([&] { return z.Running(); }, 20000));
    EXPECT_NE(Holder(2), 0);
    EXPECT_EQ(z.RestartTries(), 0);
    EXPECT_FALSE(z.RestartPending());
    EXPECT_EQ(StatusField(z.StatusFields(), "eStopReason"), nullptr);

    // The operator's stop while running: nothing starts it again.
    z.Stop(7);
    EXPECT_FALSE(z.RestartPending());
    EXPECT_FALSE(WaitFor([&] { return z.Running() || z.RunActive(); }, 3000));

    // Nor while a start of its own was due.
    z.Start(false, false);
    ASSERT_TRUE(WaitRunning());
    engine.Stop();
    ASSERT_TRUE(WaitFor([&] { return z.RestartPending(); }));
    z.Stop(7);
    EXPECT_FALSE(z.RestartPending());
    StartEngine();
    z.Record().ServerPort = engine.TcpPort();
    EXPECT_FALSE(WaitFor([&] { return z.Running() || z.RunActive(); }, 3000));
    EXPECT_TRUE(boxes.Boxes.size() == 1 && boxes.Boxes[0].Text.rfind("Няма връзка с ECR Server!", 0) == 0)
        << "only the socket error of the first try has a message: " << ::testing::PrintToString(BoxTexts());
}

// A run that ends at once, as against a database whose disk stays full,
// goes on with the pauses it had instead of starting them again: the
// service does not start every two seconds for as long as the fault lasts.
TEST_F(ZizedizivLifecycle, HeadlessARunThatEndsAtOnceKeepsThePausesGrowing) {
    TRecordedZizediziv& z = Start({2});
    z.SetRestartsByItself(true);
    ASSERT_TRUE(WaitRunning());
    for (int outage = 1; outage <= 3; ++outage) {
        SCOPED_TRACE(outage);
        engine.Stop();
        ASSERT_TRUE(WaitFor([&] { return z.RestartPending(); }));
        EXPECT_EQ(z.RestartTries(), outage) << "the pause after a run of moments grows";
        StartEngine();
        z.Record().ServerPort = engine.TcpPort();
        ASSERT_TRUE(WaitFor([&] { return z.Running(); }, 40000));
    }
    z.Stop(7);
}

// A set held by another client comes free when that client goes (the
// server lets a dead one go by itself): headless, the refusal names what is
// held by whom, in the log and the status, and the service tries again until
// it takes the set. A wrong password beside it does not mend itself: no try.
TEST_F(ZizedizivLifecycle, HeadlessATakeRefusedAsHeldNamesTheHolderAndIsTriedAgainUntilTheSetComesFree) {
    HoldSet(SET_LOCK_INLINE, {2}); // set 3 excludes set 9
    TRecordedZizediziv& z = Start({1, 2});
    z.SetRestartsByItself(true);
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(z.Stops, std::vector<int>{5});
    EXPECT_TRUE(z.RestartPending());
    EXPECT_TRUE(log.Has("Zizediziv v3.0.3: set 9 of ECR 2 refused: it is taken, set 3 of it is held by 127.0.0.1"))
        << log.Text();
    EXPECT_TRUE(log.Has("Zizediziv v3.0.3: a set it needs is held by another client (reason 5); start 1 by itself in 2 s"))
        << log.Text();
    const std::vector<TStatusField> fields = z.StatusFields();
    const TStatusField* why = StatusField(fields, "eStopReason");
    ASSERT_NE(why, nullptr);
    EXPECT_NE(U(why->Text).find("Сет 9 на касов апарат 2 е зает: сет 3 се държи от 127.0.0.1"), std::string::npos)
        << U(why->Text);

    // Still held at the next try: refused again, and the pause grows.
    ASSERT_TRUE(WaitFor([&] { return z.Stops.size() == 2; }, 20000));
    EXPECT_EQ(z.Stops[1], 5);
    EXPECT_EQ(z.RestartTries(), 2);
    other.reset(); // the holder goes
    ASSERT_TRUE(WaitFor([&] { return z.Running(); }, 20000));
    EXPECT_NE(Holder(1), 0);
    EXPECT_NE(Holder(2), 0);
    EXPECT_EQ(z.RestartTries(), 0);
}

TEST_F(ZizedizivLifecycle, HeadlessAWrongSetPasswordBesideAHeldSetIsNotTriedAgain) {
    record.SetPassword(SET_AUTH).Set("secret");
    RestartEngine("v1.0.8.1", 6000);
    engine.SetFirstPasswordDelayMs(0);
    other = Connect();
    Take(*other, SET_AUTH, 2, "secret");
    TRecordedZizediziv& z = Start({1, 2});
    z.SetRestartsByItself(true);
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(z.Stops, std::vector<int>{5});
    EXPECT_FALSE(z.RestartPending());
    EXPECT_FALSE(WaitFor([&] { return z.RunActive(); }, 3000));
}

// The brake on guesses holds a right password of a set behind the wrong
// one guessed before it from the same address: the service says that its
// take waits on the server and for how long, in the log and the status,
// and when it was answered.
TEST_F(ZizedizivLifecycle, ATakeThatTheServerHoldsBackSaysThatItWaitsAndForHowLong) {
    record.SetPassword(SET_AUTH).Set("secret");
    RestartEngine("v1.0.8.1", 6000);
    engine.SetFirstPasswordDelayMs(5000);
    auto guesser = Connect();
    guesser->Send(SET_AUTH, COP_REQ, 1, "guess");
    Config({1}).Record.SetPassword.Set("secret");
    TRecordedZizediziv& z = Create();
    ASSERT_TRUE(WaitFor([&] { return z.WaitingTake() != nullptr; }, 20000));
    EXPECT_EQ(z.WaitingTake()->Set, SET_AUTH);
    EXPECT_GE(z.TakeWaitMs(), TTrayService::kTakeWaitNoticeMs);
    EXPECT_TRUE(WaitFor([&] { return log.Has("Zizediziv v3.0.3: the take of set 9 of ECR 1 waits on tillserver, "); }));
    const std::vector<TStatusField> fields = z.StatusFields();
    const TStatusField* wait = StatusField(fields, "eTakeWait");
    ASSERT_NE(wait, nullptr);
    EXPECT_FALSE(wait->Good);
    EXPECT_EQ(U(wait->Text).rfind("Сет 9 на касов апарат 1: заявката чака tillserver от ", 0), 0u) << U(wait->Text);

    ASSERT_TRUE(WaitRunning());
    EXPECT_TRUE(log.Has("Zizediziv v3.0.3: the take of set 9 of ECR 1 was answered after ")) << log.Text();
    EXPECT_EQ(z.WaitingTake(), nullptr);
    EXPECT_EQ(StatusField(z.StatusFields(), "eTakeWait"), nullptr);
}

// One frame as the server sends it: the length byte and the message.
std::string Frame(std::uint8_t set, std::uint8_t cop, int ecr, const std::string& buff) {
    std::string msg;
    EXPECT_TRUE(PackMsg(msg, set, cop, static_cast<std::uint8_t>(ecr), ERR_NONE, {}, buff));
    return std::string(1, static_cast<char>(msg.size())) + msg;
}

// A stop while the server does not read: the service's answers wait in its
// queue, the last of them a granted payment's. The stop rolls the payment
// back, and that answer never reaches the server afterwards (nor anything
// else that had not gone out).
TEST_F(ZizedizivLifecycle, AnAnswerStillQueuedAtAStopNeverReachesTheServerAfterItsPaymentRolledBack) {
    TIBDatabase check;
    SharedTestDatabase().Connect(check);
    TTestAccount account;
    AddTestAccount(check, account);
    TTcpListener server(4096);
    Config({1});
    config->Record.ServerPort = server.Port();
    TRecordedZizediziv& z = Create();
    TTcpPeer peer = server.Accept(20000);
    ASSERT_TRUE(peer.Valid());
    ASSERT_TRUE(peer.Send(Frame(SET_SERVER, COP_VERSION, 0, "TILLSERVER;v1.0.8.1;") +
                          Frame(SET_AUTH, COP_REQ, 1, "TILLSERVER")));
    ASSERT_TRUE(WaitRunning());
    // Zero totals are refused without the database: their answers fill what
    // the server's side takes in, and the rest waits at the service.
    constexpr std::size_t kQueued = 2000;
    std::string requests;
    for (std::size_t i = 1; i <= kQueued; ++i)
        requests += Frame(SET_AUTH, COP_RPQ, 1, "100001;3;" + account.CardNum + ";0.00;;1;" + std::to_string(i) + ";");
    ASSERT_TRUE(peer.Send(requests, 20000));
    ASSERT_TRUE(WaitFor([&] { return z.Authorizer().AnswersWaiting() == kQueued; }, 20000));
    ASSERT_TRUE(peer.Send(Frame(SET_AUTH, COP_RPQ, 1, "100001;3;" + account.CardNum + ";10.00;;1;9999;")));
    ASSERT_TRUE(WaitFor([&] { return z.Authorizer().PaymentOpen(); }, 20000));

    z.Stop(7);
    EXPECT_EQ(AccountMoney(check, account.AccID, "Saldo"), Currency::FromUnits(100));
    EXPECT_TRUE(DocCardRows(check, account.AccID).empty());
    // Everything the server can still read: never the payment's receipt lines.
    const std::string bytes = peer.Read(std::string::npos, 20000);
    TFrameReader reader;
    std::size_t refusals = 0, receipts = 0;
    for (std::size_t used = 0; used < bytes.size();) {
        used += reader.Feed(bytes.data() + used, bytes.size() - used);
        if (!reader.MessageReady()) break;
        std::string msg;
        reader.TakeMessage(msg);
        TServerMsg m;
        if (!UnpackMsg(msg, m) || m.Cop != COP_ANSWER) continue;
        ++(m.Buff.rfind(".", 0) == 0 ? refusals : receipts);
    }
    EXPECT_EQ(receipts, 0u);
    EXPECT_LT(refusals, kQueued);
}

// Send says whether the message went out, so that an answer that did not
// is never left waiting for its result.
TEST_F(ZizedizivLifecycle, SendReportsWhetherTheMessageWentOut) {
    TRecordedZizediziv& z = Start({1});
    ASSERT_TRUE(WaitRunning());
    EXPECT_TRUE(z.Send(SET_AUTH, COP_NOANSWER, 1, std::string(250, 'x')));
    EXPECT_FALSE(z.Send(SET_AUTH, COP_NOANSWER, 1, std::string(251, 'x')));
    EXPECT_TRUE(log.Has("Message 9/5 for ECR 1 too long; not sent"));
    z.Stop(7);
    EXPECT_FALSE(z.Send(SET_AUTH, COP_NOANSWER, 1, {}));
}

TEST_F(ZizedizivLifecycle, AStopReasonOfNoOneGetsTheUnknownReasonMessage) {
    TRecordedZizediziv& z = Start({1});
    ASSERT_TRUE(WaitRunning());
    z.Stop(42);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "Неизвестна причина за спиране: 42");
    for (int silent : {0, 7, 8})
        z.Stop(silent);
    EXPECT_EQ(BoxTexts().size(), 1u);
}

} // namespace
