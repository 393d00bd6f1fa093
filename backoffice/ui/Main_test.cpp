// backoffice's main window offscreen, its handlers run on stub forms.
#include "backoffice/ui/Main.h"

#include "backoffice/ui/About.h"
#include "backoffice/ui/BoDBInfo.h"
#include "common/LogFile.h"
#include "common/LogInDialog.h"
#include "common/MerovoMsg.h"
#include "common/SelfMsgs.h"
#include "platform/CodePage.h"
#include "tests/support/PaintProbe.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/Render.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <QAction>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include "tests/support/TcpPeer.h"
#include "backoffice/ui/ConnectingNotice.h"
#include <gtest/gtest.h>

#include <memory>

namespace {

// What the stub forms were asked to do, one line per call.
struct TCalls {
    std::vector<std::string> Lines;
    void Add(const std::string& s) { Lines.push_back(s); }
};

const char* LayoutName(TPeriodLayout l) {
    switch (l) {
    case TPeriodLayout::AccType: return "AccType";
    case TPeriodLayout::AccNo: return "AccNo";
    case TPeriodLayout::TimeInterval: return "TimeInterval";
    default: return "OnlyAccType";
    }
}

// Every entry a stub that records its call; the period and threshold
// dialogs answer as `dialogsOk` says.
TBackOfficeForms Stubs(TCalls& calls, bool& dialogsOk, QWidget*& monitor) {
    TBackOfficeForms f;
    auto form = [&calls](const char* name) {
        return [&calls, name](TIBDatabase&, QWidget*) { calls.Add(name); };
    };
    auto report = [&calls](const char* name) {
        return [&calls, name](TIBDatabase&, TPeriodLayout l, const TPeriodChoice& c, QWidget*) {
            calls.Add(std::string(name) + " " + LayoutName(l) + " " + std::to_string(c.AccType));
        };
    };
    f.AccTypes = form("AccTypes");
    f.AccList = form("AccList");
    f.AbonList = form("AbonList");
    f.Cards = form("Cards");
    f.MoneyBonus = form("MoneyBonus");
    f.MultiIO = form("MultiIO");
    f.EndPeriod = form("EndPeriod");
    f.EndedPeriods = form("EndedPeriods");
    f.AutoOper = [&calls](TIBDatabase&, int mode, const TPeriodChoice& c, QWidget*) {
        calls.Add("AutoOper " + std::to_string(mode) + " " + std::to_string(c.AccType));
    };
    f.Period = [&calls, &dialogsOk](TIBDatabase&, TPeriodLayout l, TPeriodChoice& c, QWidget*) {
        calls.Add(std::string("Period ") + LayoutName(l));
        c.AccType = 2;
        return dialogsOk;
    };
    f.Threshold = [&calls, &dialogsOk](const std::string& title, const std::string& choices, TThresholdChoice& c,
                                       QWidget*) {
        calls.Add("Threshold" + Win1251ToUtf8(title) + "|" + Win1251ToUtf8(choices));
        c.Amount = Currency::FromUnits(5);
        return dialogsOk;
    };
    for (auto [slot, name] : {std::pair{&TBackOfficeForms::DetailSpr, "DetailSpr"},
                              {&TBackOfficeForms::KratkaSpr, "KratkaSpr"},
                              {&TBackOfficeForms::AccTypeSpr, "AccTypeSpr"},
                              {&TBackOfficeForms::KasiSpr, "KasiSpr"},
                              {&TBackOfficeForms::ComputerSpr, "ComputerSpr"},
                              {&TBackOfficeForms::STicketSpr, "STicketSpr"},
                              {&TBackOfficeForms::DiscDetailSpr, "DiscDetailSpr"},
                              {&TBackOfficeForms::BonusDetailSpr, "BonusDetailSpr"},
                              {&TBackOfficeForms::DiscKratkaSpr, "DiscKratkaSpr"}})
        f.*slot = report(name);
    f.SaldoThresholdSpr = [&calls](TIBDatabase&, const TThresholdChoice& c, QWidget*) {
        calls.Add("SaldoThresholdSpr " + c.Amount.ToString(2));
    };
    f.BonusThresholdSpr = [&calls](TIBDatabase&, const TThresholdChoice& c, QWidget*) {
        calls.Add("BonusThresholdSpr " + c.Amount.ToString(2));
    };
    f.Pregled = [&calls](QWidget*) { calls.Add("Pregled"); };
    f.Monitor = [&calls, &monitor](TIBDatabase&, QWidget* parent) {
        calls.Add("Monitor");
        monitor = new QWidget(parent, Qt::Window);
        return monitor;
    };
    f.Users = [&calls](TIBDatabase&, const std::string& server, int protocol, const std::string& user,
                       const std::string&, const std::string& path, QWidget*) {
        calls.Add("Users " + server + " " + std::to_string(protocol) + " " + user + " " + path);
    };
    f.Backup = [&calls](TIBDatabase&, const std::string& file, QWidget*) { calls.Add("Backup " + file); };
    f.Restore = [&calls](TIBDatabase&, const std::string& pattern, QWidget*) { calls.Add("Restore " + pattern); };
    return f;
}

// Stands in for the browser.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QStringList Urls;
public slots:
    void Open(const QUrl& url) { Urls << url.toString(); }
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        SetApplicationTitle(kBackOfficeTitle);
        WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\nServerName=\nProtocol=Local\nDatabaseName=" +
                                                   SharedTestDatabase().Path() + "\n");
        core = std::make_unique<TBackOffice>(dir.File("backoffice"));
        messenger = std::make_unique<TSelfMessenger>(dir.File("backoffice"));
        SetLogInDialogHandler([](TLogInPrompt& p) {
            p.UserName = "SYSDBA";
            p.Password = TestServer().Password;
            return true;
        });
    }
    void TearDown() override {
        form.reset();
        SetLogInDialogHandler(nullptr);
    }
    void Make(TBackOfficeForms forms) { form = std::make_unique<TfmMain>(*core, *messenger, std::move(forms)); }
    void Click(const char* item) {
        QAction* a = form->Action(item);
        ASSERT_NE(a, nullptr) << item;
        ASSERT_TRUE(a->isEnabled()) << item;
        a->trigger();
    }

    TTempDir dir;
    TRecordingMessageBoxSink boxes;
    std::unique_ptr<TBackOffice> core;
    std::unique_ptr<TSelfMessenger> messenger;
    std::unique_ptr<TfmMain> form;
    TCalls calls;
    bool dialogsOk = true;
    QWidget* monitor = nullptr;
};

TEST_F(MainWindow, TheMenuTreeWithItsCaptionsAndWhatIsNeverEnabled) {
    Make(Stubs(calls, dialogsOk, monitor));
    QList<QAction*> top = form->menuBar()->actions();
    QStringList captions;
    for (QAction* a : top) captions << a->text();
    EXPECT_EQ(captions, QStringList({QString::fromUtf8("&Системни Функции"), QString::fromUtf8("Сп&исъци"),
                                     QString::fromUtf8("&Операции"), QString::fromUtf8("&Монитор"),
                                     QString::fromUtf8("Сп&равки"), QString::fromUtf8("&Помощ")}));
    QStringList db;
    for (QAction* a : form->Action("miDB")->menu()->actions()) db << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(db, QStringList({QString::fromUtf8("&Архивиране"), "-", QString::fromUtf8("&Конфигуриране"),
                               QString::fromUtf8("Въ&зстановяване"), "-",
                               QString::fromUtf8("&Версия на базата данни")}));
    EXPECT_EQ(form->Action("miCards")->menu()->actions().size(), 2);
    EXPECT_EQ(form->Action("miSprCurrPer_Disc")->menu()->actions().size(), 6);
    EXPECT_EQ(form->Action("miSprCurrPeriod")->menu()->actions().size(), 8);
    for (const char* never : {"mniCardFree", "miDefinePIN", "miChangePIN", "N6"})
        EXPECT_FALSE(form->Action(never)->isEnabled()) << never;
    // Every other item can act (the configuration entry is the one stub left out).
    for (const char* item : {"miDbBackup", "miDbRestore", "miDbVer", "miAccConfig", "miUsers", "miExit",
                             "miNomenCards", "miAutoBonusNul", "miTrasactions", "miBonusTresholdSpr",
                             "miSprPregled", "miHelpAbout"})
        EXPECT_TRUE(form->Action(item)->isEnabled()) << item;
    EXPECT_FALSE(form->Action("miDbCfg")->isEnabled());
}

TEST_F(MainWindow, EmptyEntriesDisableTheirItemsAndButtons) {
    Make(TBackOfficeForms());
    for (const char* item : {"miAccList", "miFinOp", "miDetailSpr", "miDbBackup", "miTrasactions", "miAccConfig"})
        EXPECT_FALSE(form->Action(item)->isEnabled()) << item;
    for (const char* b : {"sbnAccList", "sbnAbonList", "sbnBonusOp", "sbnFinOp", "sbnMonitor"})
        EXPECT_FALSE(form->SpeedButton(b)->isEnabled()) << b;
    EXPECT_TRUE(form->Action("miDbVer")->isEnabled());
    EXPECT_TRUE(form->Action("miLanguageSelection")->isEnabled());
    TBackOfficeForms one;
    one.Period = [](TIBDatabase&, TPeriodLayout, TPeriodChoice&, QWidget*) { return true; };
    Make(std::move(one));
    EXPECT_FALSE(form->Action("miDetailSpr")->isEnabled()); // the dialog without its report
}

TEST_F(MainWindow, ItemsAndButtonsRunTheirForms) {
    Make(Stubs(calls, dialogsOk, monitor));
    form->show();
    struct Case {
        const char* click; // an item, or a button when it starts with "sbn"
        std::vector<std::string> calls;
    } cases[] = {
        {"miAccConfig", {"AccTypes"}},
        {"miAccList", {"AccList"}},
        {"sbnAccList", {"AccList"}},
        {"sbnAbonList", {"AbonList"}},
        {"sbnFinOp", {"MoneyBonus"}},
        {"sbnBonusOp", {"MoneyBonus"}},
        {"miNomenCards", {"Cards"}},
        {"miMultiIO", {"MultiIO"}},
        {"miEndPeriod", {"EndPeriod"}},
        {"miSprEndedPer", {"EndedPeriods"}},
        {"miSprPregled", {"Pregled"}},
        {"miAutoMoneyIn", {"Period OnlyAccType", "AutoOper 0 2"}},
        {"miAutoMoneySet", {"Period OnlyAccType", "AutoOper 1 2"}},
        {"miAutoBonusNul", {"Period OnlyAccType", "AutoOper 2 2"}},
        {"miDetailSpr", {"Period AccType", "DetailSpr AccType 2"}},
        {"miIdividSpr", {"Period AccNo", "DetailSpr AccNo 2"}},
        {"miKratkaSpr", {"Period AccType", "KratkaSpr AccType 2"}},
        {"miAccTypeSpr", {"Period TimeInterval", "AccTypeSpr TimeInterval 2"}},
        {"miKasi", {"Period TimeInterval", "KasiSpr TimeInterval 2"}},
        {"miComputerSpr", {"Period TimeInterval", "ComputerSpr TimeInterval 2"}},
        {"miSTicketSpr", {"Period TimeInterval", "STicketSpr TimeInterval 2"}},
        {"miDiscDetailSpr", {"Period AccType", "DiscDetailSpr AccType 2"}},
        {"miBonusDetailSpr", {"Period AccType", "BonusDetailSpr AccType 2"}},
        {"miDiscKratkaSpr", {"Period AccType", "DiscKratkaSpr AccType 2"}},
        {"miDiscIndividualSpr", {"Period AccNo", "DiscDetailSpr AccNo 2"}},
        {"miBonusIndividualSpr", {"Period AccNo", "BonusDetailSpr AccNo 2"}},
        {"miNegSaldo", {"Threshold САЛДА |Салдо, по-голямо от\r\nСалдо, по-малко от", "SaldoThresholdSpr 5.00"}},
        {"miBonusTresholdSpr",
         {"Threshold БОНУСИ |Бонус остатък, по-голям от\r\nБонус остатък, по-малък от", "BonusThresholdSpr 5.00"}},
    };
    for (const Case& c : cases) {
        calls.Lines.clear();
        if (std::string(c.click).starts_with("sbn")) form->SpeedButton(c.click)->click();
        else Click(c.click);
        EXPECT_EQ(calls.Lines, c.calls) << c.click;
    }
    // A report is made only when its dialog ends with OK.
    dialogsOk = false;
    calls.Lines.clear();
    Click("miDetailSpr");
    Click("miNegSaldo");
    Click("miAutoMoneyIn");
    EXPECT_EQ(calls.Lines.size(), 3u);
}

TEST_F(MainWindow, WhatAnItemOrButtonLetsPassIsShownAndLoggedAndTheWindowGoesOn) {
    ProgramLog().SetModulePath(dir.File("backoffice"));
    OpenLog();
    auto fail = [](const char* what) { throw EIBError(what); };
    TBackOfficeForms forms = Stubs(calls, dialogsOk, monitor);
    forms.AccList = [&](TIBDatabase&, QWidget*) { fail("the list is gone"); };
    forms.Period = [&](TIBDatabase&, TPeriodLayout, TPeriodChoice&, QWidget*) -> bool {
        fail("no period");
        return false;
    };
    forms.SaldoThresholdSpr = [&](TIBDatabase&, const TThresholdChoice&, QWidget*) {
        fail("no balances");
    };
    forms.Backup = [&](TIBDatabase&, const std::string&, QWidget*) { fail("no backup"); };
    forms.Pregled = [&](QWidget*) { fail("no file"); };
    core->IBDB.DatabaseName =
        "LocalHost:" + dir.File("MEROVO.FDB"); // the backup's name is made from it
    Make(std::move(forms));
    form->show();
    struct Case {
        const char* Click; // an item, or a button when it starts with "sbn"
        const char* Shown;
    } cases[] = {
        {"miAccList", "the list is gone"}, {"sbnAccList", "the list is gone"},
        {"miKasi", "no period"},           {"miAutoMoneyIn", "no period"},
        {"miNegSaldo", "no balances"},     {"miDbBackup", "no backup"},
        {"miSprPregled", "no file"},
    };
    for (const Case& c : cases) {
        boxes.Boxes.clear();
        if (std::string(c.Click).starts_with("sbn"))
            form->SpeedButton(c.Click)->click();
        else
            Click(c.Click);
        ASSERT_EQ(boxes.Boxes.size(), 1u) << c.Click;
        EXPECT_EQ(boxes.Boxes[0].Text, c.Shown) << c.Click;
        EXPECT_TRUE(form->isVisible());
    }
    const std::string log = ReadFileBytes(ProgramLog().FileName());
    EXPECT_NE(log.find("EXCEPTION in miAccList - EIBError: the list is gone"), std::string::npos)
        << log;
    EXPECT_NE(log.find("EXCEPTION in miNegSaldo - EIBError: no balances"), std::string::npos)
        << log;
    CloseLog();
}

TEST_F(MainWindow, TheVersionIsCheckedAgainWhenARestoreConnects) {
    SharedTestDatabase().Connect(core->IBDB);
    bool reopen = false;
    TBackOfficeForms forms = Stubs(calls, dialogsOk, monitor);
    forms.Restore = [&reopen](TIBDatabase& db, const std::string&, QWidget*) {
        if (!reopen) return;
        db.Close();
        db.Open();
    };
    Make(std::move(forms));
    for (bool again : {false, true}) {
        reopen = again;
        core->CurrentDBVersion = 0;
        boxes.QueueAnswer(IDYES);
        Click("miDbRestore");
        EXPECT_EQ(core->CurrentDBVersion, again ? kRequiredDBVersion : 0) << again;
    }
}

TEST_F(MainWindow, TheMonitorIsMadeOnceAndShownAgain) {
    Make(Stubs(calls, dialogsOk, monitor));
    form->show();
    // Without a connection it shows nothing but the message.
    form->SpeedButton("sbnMonitor")->click();
    EXPECT_EQ(monitor, nullptr);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_TRUE(boxes.Boxes[0].Text.starts_with("Няма връзка с база данни:")) << boxes.Boxes[0].Text;
    SharedTestDatabase().Connect(core->IBDB);
    form->SpeedButton("sbnMonitor")->click();
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isVisible());
    monitor->showMinimized();
    Click("miTrasactions");
    EXPECT_FALSE(monitor->isMinimized());
    monitor->hide();
    Click("miTrasactions");
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_EQ(std::count(calls.Lines.begin(), calls.Lines.end(), "Monitor"), 1);
}

TEST_F(MainWindow, DatabaseFunctionsTakeTheirStepsAroundTheirForms) {
    const std::string folder = dir.File("data");
    core->IBDB.DatabaseName = "LocalHost:" + folder + "/MEROVO.FDB";
    core->ServerName = "";
    core->DatabaseName = folder + "/MEROVO.FDB";
    Make(Stubs(calls, dialogsOk, monitor));
    Click("miDbBackup");
    ASSERT_EQ(calls.Lines.size(), 1u);
    EXPECT_TRUE(calls.Lines[0].starts_with("Backup " + folder + "/Archives/Arh")) << calls.Lines[0];
    // Not connected: the restore replaces the database all the same, so it asks.
    boxes.QueueAnswer(IDNO);
    Click("miDbRestore");
    EXPECT_EQ(calls.Lines.size(), 1u);
    boxes.QueueAnswer(IDYES);
    Click("miDbRestore");
    EXPECT_EQ(calls.Lines.back(), "Restore " + folder + "/Archives/*.GBK");
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[1].Text, "База данни:\r\nLocalHost:" + folder + "/MEROVO.FDB" +
                                       "\r\nВсички данни ще бъдат загубени!\r\nПродължение?");
    Click("miUsers");
    EXPECT_EQ(calls.Lines.back(), "Users  0  " + folder + "/MEROVO.FDB");
    Click("miDbVer");
    ASSERT_EQ(boxes.Boxes.size(), 3u);
    EXPECT_EQ(boxes.Boxes[2].Text, "Няма връзка с база данни:\r\nLocalHost:" + folder + "/MEROVO.FDB" "\r\nПроверете настройките в \"Системни Функции\" - \"База данни\" - \"Конфигуриране\" и натиснете OK, за да се свържете.");

    // The configuration: OK saves what it changed and connects, with the version check.
    TBackOfficeForms forms = Stubs(calls, dialogsOk, monitor);
    forms.Config = [](TIBDatabase&, TDbConfigEdit& s, QWidget*) {
        s.DatabaseName = SharedTestDatabase().Path();
        s.Protocol = 0;
        s.UserName = "SYSDBA";
        s.Password = TestServer().Password;
        s.Role = "";
        return true;
    };
    Make(std::move(forms));
    Click("miDbCfg");
    EXPECT_TRUE(core->IBDB.Connected());
    EXPECT_EQ(form->StatusPanel(1)->Text().toStdString(), "DataBase: " + SharedTestDatabase().ConnectString());
    EXPECT_NE(ReadFileBytes(dir.File("MEROVO.INI")).find("DatabaseName=" + SharedTestDatabase().Path()),
              std::string::npos);
}

TEST_F(MainWindow, StartsLoggedInAndPaintsItsStatusByTheConnection) {
    Make(Stubs(calls, dialogsOk, monitor));
    ASSERT_TRUE(form->Create());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->windowTitle(), "backoffice 3.0.0.7");
    EXPECT_EQ(form->size(), form->minimumSize()); // fixed size
    EXPECT_EQ(form->maximumSize(), form->minimumSize());
    QToolButton* acc = form->SpeedButton("sbnAccList");
    EXPECT_EQ(acc->size(), QSize(89, 73));
    EXPECT_EQ(acc->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(acc->text(), QString::fromUtf8("Списък\nСметки"));
    EXPECT_EQ(form->SpeedButton("sbnMonitor")->text(), QString::fromUtf8("Монитор"));
    EXPECT_EQ(form->StatusPanel(0)->width(), 200);
    EXPECT_EQ(form->StatusPanel(0)->Text(), "User: SYSDBA Role: ");
    // The database panel holds the whole of its text, inside the window.
    TStatusPanel* database = form->StatusPanel(1);
    auto shownWhole = [&] {
        return database->width() >=
                   database->fontMetrics().horizontalAdvance(database->Text()) + 2 &&
               database->mapTo(form.get(), QPoint(database->width(), 0)).x() <= form->width();
    };
    EXPECT_EQ(database->Text().toStdString(), "DataBase: " + core->IBDB.DatabaseName);
    EXPECT_GE(database->width(), 50);
    EXPECT_TRUE(shownWhole());
    QImage up = form->StatusPanel(0)->grab().toImage();
    EXPECT_NE(up.pixelColor(up.width() - 2, up.height() - 2), QColor(Qt::red));
    RenderToPng(*form, "backoffice-main-connected");

    core->IBDB.Close();
    form->update();
    QImage down = form->StatusPanel(0)->grab().toImage();
    EXPECT_EQ(down.pixelColor(down.width() - 2, down.height() - 2), QColor(Qt::red));
    RenderToPng(*form, "backoffice-main-disconnected");
    // A long connection string widens the window.
    const int narrow = form->width();
    core->IBDB.DatabaseName = "LocalHost:/" + std::string(150, 'd') + "/MEROVO.FDB";
    form->UpdateStatus();
    EXPECT_GT(form->width(), narrow);
    EXPECT_TRUE(shownWhole());

    // A second copy's message brings the window back.
    form->showMinimized();
    form->HandleSelfEvent(2);
    EXPECT_TRUE(form->isMinimized());
    form->HandleSelfEvent(1);
    EXPECT_FALSE(form->isMinimized());

    form->close(); // saves the settings and closes the database
    EXPECT_FALSE(core->IBDB.Connected());
}

// The login's wait, up to the connection's limit, shows that the program
// connects: a window that names the database, gone with the wait.
TEST_F(MainWindow, TheLoginsWaitShowsThatTheProgramConnects) {
    TTcpListener silent; // takes the connection, never answers
    const std::string server = "127.0.0.1/" + std::to_string(silent.Port());
    WriteFileBytes(dir.File("MEROVO.INI"),
                   "[Database]\nServerName=" + server + "\nProtocol=TCP/IP\nDatabaseName=/d/M.FDB\nConnectTimeout=2\n");
    core = std::make_unique<TBackOffice>(dir.File("backoffice"));
    Make(Stubs(calls, dialogsOk, monitor));
    // Seen where the wait runs anything: the painting.
    QString shown;
    TPaintProbe probe;
    probe.OnPaint = [&](int) {
        if (auto* notice = qobject_cast<TConnectingNotice*>(QApplication::activeModalWidget()))
            shown = notice->Text();
    };
    ASSERT_TRUE(form->Create());
    EXPECT_EQ(shown.toStdString(), "Свързване с базата данни\n" + server + ":/d/M.FDB\nМоля, изчакайте...");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "gone with the wait";
    // The message after it says how to go on from every menu item.
    boxes.Boxes.clear();
    Click("miDbVer");
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Няма връзка с база данни:\r\n" + server +
                                       ":/d/M.FDB\r\nПроверете настройките в \"Системни Функции\" - \"База данни\" - "
                                       "\"Конфигуриране\" и натиснете OK, за да се свържете.");
}

TEST_F(MainWindow, ACancelledLoginThatTheServerRefusesShowsNoWindow) {
    SetLogInDialogHandler([](TLogInPrompt&) { return false; }); // the empty login is refused
    Make(Stubs(calls, dialogsOk, monitor));
    EXPECT_FALSE(form->Create());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindow, TheAboutBoxAndItsLink) {
    Make(Stubs(calls, dialogsOk, monitor));
    TUrlCatcher browser;
    TAboutBox box(form.get());
    EXPECT_EQ(box.windowTitle(), "About");
    EXPECT_EQ(box.ProdName->text(), "backoffice 3.0.0.7");
    EXPECT_FALSE(box.Img->pixmap().isNull());
    QSignalSpy link(box.lblLINK, &TLinkLabel::Opened);
    QDesktopServices::setUrlHandler("https", &browser, "Open"); // no browser in tests
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(box.lblLINK, &enter);
    EXPECT_EQ(box.lblLINK->palette().color(QPalette::WindowText), QColor(Qt::blue));
    RenderToPng(box, "backoffice-about");
    QTest::mouseClick(box.lblLINK, Qt::LeftButton);
    EXPECT_EQ(box.lblLINK->palette().color(QPalette::WindowText), QColor(Qt::black));
    ASSERT_EQ(link.count(), 1);
    EXPECT_EQ(link.at(0).at(0).toString(), "https://merovo.example");
    EXPECT_EQ(browser.Urls, QStringList({"https://merovo.example"}));
    QDesktopServices::unsetUrlHandler("https");
}

TEST(BoDBInfo, TheProtocolShowsAsOneOfTheFourNames) {
    TTestDatabase& shared = SharedTestDatabase();
    TIBDatabase db;
    shared.Connect(db);
    TfmBoDBInfo local;
    local.SetDatabase(db);
    local.show();
    EXPECT_EQ(local.Protocol(), "Local");
    EXPECT_EQ(local.Server(), "");
    EXPECT_EQ(local.DataBaseName(), shared.Path());
    RenderToPng(local, "backoffice-dbinfo");
    struct Case {
        const char* connect;
        const char* protocol;
        const char* server;
    } cases[] = {{"srv@/x.fdb", "SPX", "srv"}, {"\\\\srv\\C:\\X.GDB", "NetBEUI", "srv"}, {"srv:/x.fdb", "TCP/IP", "srv"}};
    for (const Case& c : cases) {
        TIBDatabase remote;
        remote.DatabaseName = c.connect;
        TfmBoDBInfo info;
        info.SetDatabase(remote);
        info.ShowInfo();
        EXPECT_EQ(info.Protocol(), c.protocol) << c.connect;
        EXPECT_EQ(info.Server(), c.server) << c.connect;
    }
}

} // namespace

#include "Main_test.moc"
