// orderprinter's lifecycle end to end: the real server engine on simulated
// ECRs, the real database server, the service's own socket. The start that
// runs, every start that stops with its reason and message, and a server
// that does not say it is tillserver.
#include "orderprinter/OrderPrinter.h"

#include "orderprinter/testing/OPrnFixture.h"
#include "orderprinter/testing/ScriptedServer.h"
#include "platform/CodePage.h"
#include "tests/support/TcpPeer.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace {

using OrderPrinterLifecycle = TOPrnFixture;

std::string U(const std::string& ansi) {
    return Win1251ToUtf8(ansi);
}

TEST_F(OrderPrinterLifecycle, TheAutomaticStartTakesTheServedPrintersAndRuns) {
    TRecordedOrderPrinter& p = Start({1, 3}, {2, 5});
    QSignalSpy loaded(&p, &TTrayService::Loaded);
    ASSERT_TRUE(WaitRunning());
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_NE(Holder(1), 0);
    EXPECT_NE(Holder(3), 0);
    EXPECT_EQ(Holder(2), 0);
    EXPECT_EQ(Holder(5), 0); // a monitored ECR is not taken
    EXPECT_EQ(p.Title(), "orderprinter v3.0.1");
    EXPECT_EQ(p.DbVersion(), 3002);
    EXPECT_EQ(p.ServerVersionText(), "v1.0.8.1");
    EXPECT_EQ(p.MaxBuff(), 230u);
    EXPECT_TRUE(boxes.Boxes.empty());

    const std::vector<TStatusField> fields = p.StatusFields();
    std::vector<std::string> names;
    for (const TStatusField& f : fields) {
        names.push_back(f.Name);
        EXPECT_TRUE(f.Good) << f.Name << ": " << U(f.Text);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"eState", "ePrintMode", "eDepartments", "eMonitored", "eDB",
                                               "eDBVersion", "eServer"}));
    EXPECT_EQ(U(StatusField(fields, "eState")->Text), "СТАРТИРАН");
    EXPECT_EQ(U(StatusField(fields, "ePrintMode")->Text), "ПОРЪЧКИ");
    EXPECT_EQ(StatusField(fields, "eDepartments")->Text, "1, 3");
    EXPECT_EQ(StatusField(fields, "eMonitored")->Text, "2, 5");
    EXPECT_EQ(StatusField(fields, "eDBVersion")->Text, "3002");

    p.Stop(7);
    EXPECT_FALSE(p.Running());
    EXPECT_FALSE(p.DatabaseConnected());
    EXPECT_TRUE(WaitFor([&] { return Holder(1) == 0 && Holder(3) == 0; }));
    EXPECT_TRUE(boxes.Boxes.empty());
    // The print mode as the status window shows it for each choice.
    struct Mode {
        bool orders, bills;
        const char* text;
        bool good;
    } modes[] = {{true, true, "ПОРЪЧКИ; СМЕТКИ", true}, {false, true, "СМЕТКИ", true}, {false, false, "НЯМА ИЗБРАН!", false}};
    for (const Mode& m : modes) {
        p.Record().PrintOrders = m.orders;
        p.Record().PrintBills = m.bills;
        const std::vector<TStatusField> now = p.StatusFields();
        const TStatusField* f = StatusField(now, "ePrintMode");
        EXPECT_EQ(U(f->Text), m.text);
        EXPECT_EQ(f->Good, m.good) << m.text;
    }
}

// A start that stops: what the test changes first, the reason and the message.
class OrderPrinterStartStops : public TOPrnFixture, public ::testing::WithParamInterface<int> {
public:
    struct TCase {
        const char* Name;
        std::function<void(OrderPrinterStartStops&)> Prepare;
        std::vector<int> Departments, Ecrs;
        int Reason;
        std::string Message; // UTF-8, the box's text or its beginning
    };
    static const std::vector<TCase>& Cases();

};

const std::vector<OrderPrinterStartStops::TCase>& OrderPrinterStartStops::Cases() {
    static const std::vector<TCase> cases{
        {"NoDepartment", [](OrderPrinterStartStops&) {}, {}, {1}, 4, "Няма избрани щандове за обслужване"},
        {"NoMonitoredEcr", [](OrderPrinterStartStops&) {}, {1}, {}, 10, "Няма избрани KA за следене"},
        {"NoPrintMode",
         [](OrderPrinterStartStops& f) {
             f.config->Record.PrintOrders = 0;
             f.config->Record.PrintBills = 0;
         },
         {1}, {1}, 11, "Не е избран режим на печат"},
        {"TwoOfThreePrintersTakenTheThirdRefused", [](OrderPrinterStartStops& f) { f.HoldSet(SET_PRINT, {3}); }, {1, 2, 3},
         {1}, 5, "Незаети отдалечени принтери:\r\nLog No: 3 - Err:2\r\n"},
        {"WrongSetPassword",
         [](OrderPrinterStartStops& f) {
             f.record.SetPassword(SET_PRINT).Set("secret");
             f.RestartEngine("v1.0.8.1", 6000);
         },
         {4}, {1}, 5, "Незаети отдалечени принтери:\r\nLog No: 4 - Err:8\r\n"},
        {"ServerOlderThan1081", [](OrderPrinterStartStops& f) { f.RestartEngine("v1.0.8.0", 6000); }, {1}, {1}, 12,
         "Грешка !\r\nСтара версия на tillserver !\r\nТекуща: v1.0.8.0\r\nНеобходима: v1.0.8.1 или по-нова"},
        {"ServerNotListening",
         [](OrderPrinterStartStops& f) {
             f.refusing = std::make_unique<TRefusingPort>();
             f.config->Record.ServerPort = f.refusing->Port();
         },
         {1}, {1}, 3, "Няма връзка с ECR Server!\r\n"},
        {"DatabaseMissing", [](OrderPrinterStartStops& f) { f.WriteIni(NewTestDatabasePath()); }, {1}, {1}, 1,
         "Няма връзка с база данни:\r\nLocalHost:"},
    };
    return cases;
}

TEST_P(OrderPrinterStartStops, StopsWithItsReasonAndMessage) {
    const TCase& c = Cases()[static_cast<std::size_t>(GetParam())];
    Config(c.Departments, c.Ecrs);
    c.Prepare(*this);
    TRecordedOrderPrinter& p = Create();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(p.Stops, std::vector<int>{c.Reason});
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0].substr(0, c.Message.size()), c.Message);
    EXPECT_FALSE(p.Running());
    EXPECT_FALSE(p.DatabaseConnected());
    EXPECT_FALSE(p.ServerConnected());
    if (c.Reason == 5) {
        EXPECT_TRUE(log.Has("Some printers could not be taken"));
    }
    for (int n : c.Departments) {
        if (!other) {
            EXPECT_TRUE(WaitFor([&] { return Holder(n) == 0; })) << "department " << n;
        }
    }
    // From the menu: the same stop.
    p.Start(false, false);
    ASSERT_TRUE(WaitFor([&] { return p.Stops.size() == 2; }, 20000));
    EXPECT_EQ(p.Stops[1], c.Reason);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrderPrinterStartStops,
                         ::testing::Range(0, static_cast<int>(OrderPrinterStartStops::Cases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(OrderPrinterStartStops::Cases()[static_cast<std::size_t>(info.param)].Name);
                         });

// A peer in the server's place that answers the version query with a Buff
// of its own.
TEST_F(OrderPrinterLifecycle, AServerThatDoesNotSayItIsTillserverIsTooOld) {
    TTcpListener listener;
    Config({1}, {1});
    config->Record.ServerPort = listener.Port();
    TRecordedOrderPrinter& p = Create();
    TTcpPeer peer = listener.Accept(20000);
    ASSERT_TRUE(peer.Valid());
    TScriptedServer server(std::move(peer));
    auto version = server.Next();
    ASSERT_TRUE(version);
    EXPECT_EQ(version->Set, SET_SERVER);
    server.Send(SET_SERVER, COP_VERSION, 0, 0, "ECRSERVER;v9.9.9.9;");
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(p.Stops, std::vector<int>{12});
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0],
              "Грешка !\r\nСтара версия на tillserver !\r\nТекуща: unknown\r\nНеобходима: v1.0.8.1 или по-нова");
    EXPECT_EQ(boxes.Boxes[0].Owner, nullptr);
}

TEST_F(OrderPrinterLifecycle, ADatabaseOfAnotherVersionStopsWithBothVersions) {
    TTestDatabase own;
    {
        TIBDatabase db;
        own.Connect(db);
        TIBTransaction tr(db);
        tr.StartTransaction();
        db.ExecuteImmediate(tr, "UPDATE Config SET DB_Version = 3000 WHERE DB_Options = 'ORDERPRINTER'");
        tr.Commit();
    }
    WriteIni(own.Path());
    TRecordedOrderPrinter& p = Start({1}, {1});
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(p.Stops, std::vector<int>{2});
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "Грешка!!!\r\nНекоректна версия на Базата Данни\r\nLocalHost:" + own.Path() +
                                 "\r\nТекуща: 3000 SQL диалект: 3\r\nНЕОБХОДИМА: 3002 SQL диалект: 3\r\nБазата данни е от по-стара версия на системата и трябва да бъде обновена: scripts/run я обновява при стартиране, а възстановяването от архив в backoffice - след възстановяването.");
    const std::vector<TStatusField> fields = p.StatusFields();
    EXPECT_EQ(U(StatusField(fields, "eDBVersion")->Text), "3000;    НЕОБХОДИМА: 3002");
    service.reset();
}

TEST_F(OrderPrinterLifecycle, ACancelledLoginEndsTheProgramAtTheAutomaticStartAndIsReason9FromTheMenu) {
    WriteIni(SharedTestDatabase().Path(), "not-the-password");
    SetLogInDialogHandler([](TLogInPrompt&) { return false; });
    Config({1}, {1});
    service = std::make_unique<TRecordedOrderPrinter>(*config);
    QSignalSpy end(service.get(), &TTrayService::EndProgram);
    service->SetDelays(20, 20, 20);
    service->Create("v3.0.1.1");
    ASSERT_TRUE(WaitFor([&] { return end.count() == 1; }, 20000));
    EXPECT_TRUE(service->Stops.empty());
    service->Start(false, false);
    EXPECT_EQ(service->Stops, std::vector<int>{9});
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0],
              "Вашето потребителско име и парола не са дефинирани.\r\nСвържете се администратора на програмата.");
}

TEST_F(OrderPrinterLifecycle, AServerThatGoesAwayStopsItSilently) {
    TRecordedOrderPrinter& p = Start({2}, {1});
    ASSERT_TRUE(WaitRunning());
    engine.Stop();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(p.Stops, std::vector<int>{8});
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_FALSE(p.DatabaseConnected());
}

// --- Errors in the log ------------------------------------------------------------

TEST(OrderPrinterErrors, AnUncaughtErrorIsLoggedWithItsSenderMessageAndAddress) {
    const std::runtime_error e("the printer's queue is broken");
    char address[24];
    std::snprintf(address, sizeof address, "%08" PRIXPTR, reinterpret_cast<std::uintptr_t>(&e));
    struct {
        std::string senderClass, componentName, expected;
    } rows[] = {
        {"TSockClient", "SockClient",
         "\r\nSender Class: TSockClient\r\nComponent Name: SockClient\r\nEXCEPTION:\r\n"
         "the printer's queue is broken\r\nEXCEPTION ADDRESS: $"},
        {"TOrderPrinter", "", // no component: no name line
         "\r\nSender Class: TOrderPrinter\r\nEXCEPTION:\r\nthe printer's queue is broken\r\n"
         "EXCEPTION ADDRESS: $"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(UnhandledErrorText(row.senderClass, row.componentName, e),
                  row.expected + address);
    EXPECT_GE(std::string(address).size(), 8u);
}

TEST(OrderPrinterErrors, StartErrorsNameTheRoutineAndTheDatabaseErrorsClass) {
    EXPECT_EQ(StartRunErrorText(EIBError("Unable to complete network request", {335544721})),
              "EXCEPTION in StartRun - EIBInterBaseError: Unable to complete network request");
    EXPECT_EQ(StartRunErrorText(std::runtime_error("no INI file")), "EXCEPTION in StartRun: no INI file");
}

TEST_F(OrderPrinterLifecycle, TheHandlerOfUncaughtErrorsLogsThemAndShowsTheMessage) {
    Config({1}, {1});
    service = std::make_unique<TRecordedOrderPrinter>(*config);
    service->HandleUnhandled("QAction", "miECRs", std::runtime_error("the dialog failed"));
    EXPECT_TRUE(log.Has("\r\nSender Class: QAction\r\nComponent Name: miECRs\r\nEXCEPTION:\r\n"
                        "the dialog failed\r\nEXCEPTION ADDRESS: $"))
        << log.Text();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"the dialog failed"});
}

TEST_F(OrderPrinterLifecycle, ADatabaseServerOutOfReachIsLoggedAsAnErrorOfTheStart) {
    refusing = std::make_unique<TRefusingPort>();
    WriteFileBytes(dir.File("MEROVO.INI"),
                   "[Database]\nServerName=127.0.0.1/" + std::to_string(refusing->Port()) +
                       "\nProtocol=TCP/IP\nDatabaseName=" + SharedTestDatabase().Path() + "\n");
    TRecordedOrderPrinter& p = Start({1}, {1});
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(p.Stops, std::vector<int>{1});
    const std::string text = log.Text();
    const std::string entry = "EXCEPTION in StartRun - EIBInterBaseError: ";
    ASSERT_NE(text.find(entry), std::string::npos) << text;
    EXPECT_NE(text[text.find(entry) + entry.size()], '\r') << "the reason on the line itself\n" << text;
    // A configuration dialog's connect is no start.
    TIBDatabase dialogDb;
    EXPECT_FALSE(p.ConnectOnce(dialogDb));
    EXPECT_EQ(log.Text().find(entry, text.find(entry) + 1), std::string::npos) << log.Text();
}

} // namespace
