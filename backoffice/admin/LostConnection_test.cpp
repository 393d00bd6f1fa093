// A connection that goes while backoffice runs, offscreen on the real
// server: the status bar and the message say that the connection was lost,
// and the next operation of the main window connects again.
#include "backoffice/admin/BoDBCfg.h"
#include "backoffice/admin/IBBackUp.h"
#include "backoffice/admin/TBMonitor.h"
#include "backoffice/operations/IOMoneyBonus.h"
#include "backoffice/registers/ListSmetki.h"
#include "backoffice/ui/FormEntries.h"
#include "backoffice/ui/Main.h"

#include "backoffice/BoMsg.h"
#include "common/LogFile.h"
#include "common/LogInDialog.h"
#include "common/MerovoMsg.h"
#include "common/SelfMsgs.h"
#include "platform/CodePage.h"
#include "tests/support/Keys.h"
#include "tests/support/PaintProbe.h"
#include "tests/support/PrivateFirebird.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WhenModal.h"

#include <QAction>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char* kLost = "Връзката с базата данни е прекъсната!\r\n"
                    "Затворете прозореца; следващата операция от главния прозорец ще се свърже отново.";
const char* kNotDefined =
    "Вашето потребителско име и парола не са дефинирани.\r\nСвържете се администратора на програмата.";

// The text with the seconds it says the owner waited ("не отговори до N
// секунди") as "N", and those seconds (-1 when it says none).
std::pair<std::string, int> SecondsSaid(const std::string& text) {
    const std::string before = "не отговори до ";
    const std::size_t at = text.find(before);
    if (at == std::string::npos) return {text, -1};
    const std::size_t from = at + before.size(), to = text.find(' ', from);
    return {text.substr(0, from) + "N" + text.substr(to), std::stoi(text.substr(from, to - from))};
}

class LostConnection : public ::testing::Test {
protected:
    void SetUp() override {
        SetApplicationTitle(kBackOfficeTitle);
        SetBoFormatSettings();
        ProgramLog().SetModulePath(dir.File("backoffice"));
        ProgramLog().SetVariant(TLogVariant::Older);
        OpenLog();
        WriteFileBytes(dir.File("MEROVO.INI"),
                       "[Database]\nServerName=\nProtocol=Local\nDatabaseName=" + database.Path() + "\n");
        SetLogInDialogHandler([this](TLogInPrompt& p) {
            ++dialogs;
            p.UserName = "SYSDBA";
            p.Password = TestServer().Password;
            return true;
        });
        database.Connect(ecr);
        ExecuteCommitted(ecr, "INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'T')");
        ExecuteCommitted(ecr, "INSERT INTO Accounts (AccID, AccType, Saldo) VALUES (12, 1, 100)");
    }
    void TearDown() override {
        SetLogInDialogHandler(nullptr);
        CloseLog();
        ProgramLog().SetVariant(TLogVariant::Current);
        SetFormatSettings("dd.mm.yyyy");
    }
    std::string Log() const { return ReadFileBytes(dir.File("backoffice.LOG")); }
    TTempDir dir;
    TTestDatabase database;
    TIBDatabase ecr; // the card service's own connection, which the drop leaves alone
    TRecordingMessageBoxSink boxes;
    int dialogs = 0;
};

TEST_F(LostConnection, TheStatusAndTheMessageSayItAndTheNextOperationConnectsAgain) {
    struct TCase {
        const char* Name;
        bool Removed;         // thrown out by an administrator, else cut at the socket
        bool PasswordChanged; // the login held is refused after the drop
        std::vector<std::string> Reconnect; // the boxes of the next operation
        int Dialogs;                        // login dialogs after the start
    } cases[] = {
        {"the same login", false, false, {"Версията на базата данни за backoffice е: 3008, SQL диалект 3"}, 0},
        {"a login refused since", false, true,
         {kNotDefined, "Версията на базата данни за backoffice е: 3008, SQL диалект 3"}, 1},
        {"removed by an administrator", true, false,
         {"Версията на базата данни за backoffice е: 3008, SQL диалект 3"}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        boxes.Boxes.clear();
        dialogs = 0;
        TBackOffice core(dir.File("backoffice"));
        TSelfMessenger messenger(dir.File("backoffice"));
        auto main = std::make_unique<TfmMain>(core, messenger, BackOfficeForms());
        ASSERT_TRUE(main->Create());
        main->show();
        ASSERT_EQ(dialogs, 1);
        const QString connected = main->StatusPanel(1)->Text();
        EXPECT_EQ(connected, "DataBase: " + QString::fromStdString(database.ConnectString()));
        if (c.PasswordChanged) core.Login.Password.Set("changed since");

        // The connection to the server goes while the accounts register is
        // open (as when the server restarts); the register is refreshed.
        QString lostStatus;
        QColor lostColour;
        WhenModal<TfmListSmetki>([&](TfmListSmetki& form) {
            if (c.Removed) {
                const std::string id =
                    CommittedColumn(core.IBDB, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE").at(0);
                ExecuteCommitted(ecr, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id);
            } else {
                CutAttachment(core.IBDB);
            }
            form.navSmetki->Button(nbRefresh)->click();
            lostStatus = main->StatusPanel(1)->Text();
            lostColour = main->StatusPanel(1)->grab().toImage().pixelColor(1, 1);
            form.btnClose->click();
        });
        main->Action("miAccList")->trigger();
        // Said once, at the refresh; the closing's rollback says nothing more.
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kLost});
        EXPECT_TRUE(core.ConnectionLost());
        EXPECT_EQ(lostStatus, connected + QString::fromUtf8(" - връзката е прекъсната"));
        EXPECT_EQ(lostColour, QColor(Qt::red));
        EXPECT_NE(Log().find("Database connection lost"), std::string::npos);

        // The next operation: connected again.
        boxes.Boxes.clear();
        main->Action("miDbVer")->trigger();
        EXPECT_EQ(boxes.Texts(), c.Reconnect);
        EXPECT_EQ(dialogs, 1 + c.Dialogs);
        EXPECT_FALSE(core.ConnectionLost());
        EXPECT_TRUE(core.IBDB.Alive());
        EXPECT_EQ(main->StatusPanel(1)->Text(), connected);
        EXPECT_NE(main->StatusPanel(1)->grab().toImage().pixelColor(1, 1), QColor(Qt::red));
        main->close();
        main.reset();
    }
}

TEST_F(LostConnection, AnotherConnectionThatFailsLeavesTheMainOneAlone) {
    TBackOffice core(dir.File("backoffice"));
    TSelfMessenger messenger(dir.File("backoffice"));
    auto main = std::make_unique<TfmMain>(core, messenger, BackOfficeForms());
    ASSERT_TRUE(main->Create());
    ASSERT_TRUE(core.IBDB.Connected());
    // The configuration's test connection to a server that is not there.
    TRefusingPort nowhere;
    TDbConfigEdit settings{"127.0.0.1/" + std::to_string(nowhere.Port()), 1, "", TestServer().Password, "SYSDBA",
                           "/data/merovo.fdb"};
    WhenModal<TfmIBDBCfg>([](TfmIBDBCfg& form) {
        form.btnTest->click();
        form.reject();
    });
    boxes.Boxes.clear();
    EXPECT_FALSE(TfmIBDBCfg::Execute(core.IBDB, settings, main.get()));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Грешка при отварянето на базата данни:\rСървърът на базата данни не е достъпен.");
    EXPECT_FALSE(core.ConnectionLost());
    EXPECT_EQ(main->StatusPanel(1)->Text(), "DataBase: " + QString::fromStdString(database.ConnectString()));

    // The next menu item keeps the healthy connection: no new login.
    const int before = dialogs;
    boxes.Boxes.clear();
    main->Action("miDbVer")->trigger();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Версията на базата данни за backoffice е: 3008, SQL диалект 3"});
    EXPECT_EQ(dialogs, before);
    EXPECT_FALSE(core.ConnectionLost());
    main->close();
}

// A link to a server on 127.0.0.1 that the test cuts as a pulled cable
// does: once cut, it holds every connection, open and new, and lets nothing
// through either way, closing none of them on the server's side (the server
// goes on with what it was asked and its answers are lost); Mend() lets the
// connections made from then on through again, those cut stay dead.
class TCuttableLink {
public:
    explicit TCuttableLink(int serverPort) : serverPort_(serverPort) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(listen_, 16) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            throw std::runtime_error("TCuttableLink: no port to listen on");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~TCuttableLink() {
        stop_ = true;
        thread_.join();
        for (const TPair& p : pairs_)
            for (int fd : {p.Client, p.Server})
                if (fd >= 0) close(fd);
        close(listen_);
    }
    TCuttableLink(const TCuttableLink&) = delete;
    TCuttableLink& operator=(const TCuttableLink&) = delete;

    // What MEROVO.INI's ServerName says for the server through the link.
    std::string ServerName() const { return "127.0.0.1/" + std::to_string(port_); }
    // Cut as soon as the server has worked on a request for `silence`
    // without a word (the request it is slow at is under way there).
    void CutWhenSilentFor(std::chrono::milliseconds silence) { cutWhenSilent_ = silence; }
    bool Cut() const { return cut_; }
    void Mend() {
        cutWhenSilent_ = std::chrono::milliseconds(0);
        cut_ = false;
    }

private:
    struct TPair {
        int Client = -1, Server = -1;
        bool Dead = false;
        // Since when the server owes an answer to what the client sent.
        std::optional<std::chrono::steady_clock::time_point> Asked;
    };
    static void Close(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    int ConnectToServer() const {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        close(fd);
        return -1;
    }
    // What came on `from` goes to `to`; on a dead pair it is dropped, and
    // the client's end closing leaves the server's open.
    static void Forward(const pollfd& polled, int& from, int& to, TPair& pair) {
        if (from < 0 || !(polled.revents & (POLLIN | POLLHUP | POLLERR))) return;
        if (&from == &pair.Client)
            pair.Asked = std::chrono::steady_clock::now();
        else
            pair.Asked.reset();
        char buffer[65536];
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n <= 0) {
            Close(from);
            if (!pair.Dead) Close(to);
            return;
        }
        if (pair.Dead) return;
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t now = send(to, buffer + sent, n - sent, MSG_NOSIGNAL);
            if (now <= 0) {
                Close(from);
                Close(to);
                return;
            }
            sent += now;
        }
    }
    void Run() {
        while (!stop_) {
            const std::chrono::milliseconds silence = cutWhenSilent_;
            for (const TPair& p : pairs_)
                if (silence.count() > 0 && !p.Dead && p.Asked &&
                    std::chrono::steady_clock::now() - *p.Asked >= silence)
                    cut_ = true;
            const bool cut = cut_;
            if (cut)
                for (TPair& p : pairs_) p.Dead = true;
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            for (const TPair& p : pairs_) {
                fds.push_back({p.Client, POLLIN, 0});
                fds.push_back({p.Server, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 10) <= 0) continue;
            const std::size_t polledPairs = pairs_.size();
            for (std::size_t i = 0; i < polledPairs; ++i) {
                TPair& p = pairs_[i];
                Forward(fds[1 + 2 * i], p.Client, p.Server, p);
                Forward(fds[2 + 2 * i], p.Server, p.Client, p);
            }
            if (fds[0].revents & POLLIN) {
                const bool cutNow = cut_; // mended meanwhile: the connection goes through
                TPair p{accept(listen_, nullptr, nullptr), -1, cutNow};
                if (!cutNow) p.Server = ConnectToServer();
                if (!cutNow && p.Server < 0) Close(p.Client);
                pairs_.push_back(p);
            }
        }
    }

    int serverPort_, listen_ = -1, port_ = 0;
    std::atomic<bool> cut_{false}, stop_{false};
    std::atomic<std::chrono::milliseconds> cutWhenSilent_{std::chrono::milliseconds(0)};
    std::vector<TPair> pairs_;
    std::thread thread_;
};

// backoffice on a database of a server of the test's own, with a connect
// limit of 2 seconds (through a link the test can cut, when asked): its
// main window connected and shown.
struct TPrivateBackOffice {
    explicit TPrivateBackOffice(const TTempDir& dir, bool throughLink = false)
        : Link(throughLink ? std::make_unique<TCuttableLink>(Server.Port()) : nullptr),
          IniWritten(WriteIni(dir, Link ? Link->ServerName() : Server.ServerName(), Database)),
          Core(dir.File("backoffice")), Messenger(dir.File("backoffice")),
          Main(Core, Messenger, BackOfficeForms()) {
        EXPECT_TRUE(Main.Create());
        Main.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Main));
        EXPECT_TRUE(Core.IBDB.Connected());
    }
    ~TPrivateBackOffice() { Main.close(); }
    TPrivateBackOffice(const TPrivateBackOffice&) = delete;
    TPrivateBackOffice& operator=(const TPrivateBackOffice&) = delete;

    static bool WriteIni(const TTempDir& dir, const std::string& serverName, const TTestDatabase& db) {
        WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\nServerName=" + serverName +
                                                   "\nProtocol=TCP/IP\nDatabaseName=" + db.Path() +
                                                   "\nConnectTimeout=2\n");
        return true;
    }

    TPrivateFirebird Server;
    TTestDatabase Database{Server};
    std::unique_ptr<TCuttableLink> Link;
    bool IniWritten;
    TBackOffice Core;
    TSelfMessenger Messenger;
    TfmMain Main;
};

// The server's process stopped until Resume, or for `most` at most (20
// seconds: a window that waits for ever fails the test instead of hanging
// it; less: a server that is only slow).
class TStoppedServer {
public:
    explicit TStoppedServer(const TPrivateFirebird& server,
                            std::chrono::milliseconds most = std::chrono::seconds(20))
        : pid_(server.Pid()) {
        kill(pid_, SIGSTOP);
        resume_ = std::thread([this, most] {
            const auto until = std::chrono::steady_clock::now() + most;
            while (!resumed_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            kill(pid_, SIGCONT);
        });
    }
    ~TStoppedServer() { Resume(); }
    TStoppedServer(const TStoppedServer&) = delete;
    TStoppedServer& operator=(const TStoppedServer&) = delete;
    void Resume() {
        resumed_ = true;
        if (resume_.joinable()) resume_.join();
    }

private:
    pid_t pid_;
    std::atomic<bool> resumed_{false};
    std::thread resume_;
};

// The server stops answering (its process stopped) while the main window
// is connected: a click on the accounts list waits with the window drawn,
// is told as a lost connection at the limit, and a click made meanwhile
// never runs, not even once the server answers again. The window's timers
// wait with the call.
TEST_F(LostConnection, AServerThatStopsAnsweringIsSaidAtTheLimitAndNothingClickedMeanwhileRuns) {
    TPrivateBackOffice bo(dir);
    TBackOffice& core = bo.Core;
    TfmMain* main = &bo.Main;
    boxes.Boxes.clear();

    // Every form that opens is noted and closed.
    std::vector<std::string> opened;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            opened.push_back(form->metaObject()->className());
            form->reject();
        }
    });
    closer.start(50);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    // Painting is what runs inside the wait: a click made there.
    TPaintProbe probe;
    probe.OnPaint = [&](int paints) {
        if (paints == 5 && InsideWait())
            QTest::mouseClick(main->SpeedButton("sbnAbonList"), Qt::LeftButton);
    };
    probe.Paints = 0;
    TStoppedServer stopped(bo.Server);
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(main->SpeedButton("sbnAccList"), Qt::LeftButton);
    const auto waited = std::chrono::steady_clock::now() - start;
    const int ticksInside = ticks, paintsInside = probe.Paints;
    stopped.Resume();

    EXPECT_GE(waited, std::chrono::seconds(2));
    EXPECT_GE(paintsInside, 20) << "the windows were drawn while the call waited";
    EXPECT_EQ(ticksInside, 0) << "a timer of the program ran inside the wait";
    ASSERT_EQ(boxes.Texts().size(), 1u);
    const auto [said, seconds] = SecondsSaid(boxes.Texts()[0]);
    EXPECT_EQ(said, "Връзката с базата данни е прекъсната!\r\n"
                    "Сървърът на базата данни не отговори до N секунди.\r\n"
                    "Следващата операция ще се свърже отново.");
    // The time the owner waited: the limit and the probe of the server.
    EXPECT_GE(seconds, 3);
    EXPECT_LE(seconds, std::chrono::duration_cast<std::chrono::seconds>(waited).count() + 1);
    EXPECT_TRUE(core.ConnectionLost());
    EXPECT_EQ(main->StatusPanel(1)->grab().toImage().pixelColor(1, 1), QColor(Qt::red));
    EXPECT_NE(Log().find("Database connection lost"), std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return ticks > 0; }, 2000))
        << "the held timer runs once the wait is over";
    WaitFor([] { return false; }, 1000);
    tick.stop();
    EXPECT_EQ(opened, std::vector<std::string>{}) << "a click made while the window waited ran later";

    // The next click connects again and opens the list.
    boxes.Boxes.clear();
    QTest::mouseClick(main->SpeedButton("sbnAccList"), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{"TfmListSmetki"});
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    EXPECT_FALSE(core.ConnectionLost());
}

// The same inside a form: the accounts list is open when the server stops
// answering, and its refresh fails at the limit with the form's words.
TEST_F(LostConnection, AStatementInAFormOnAServerThatStopsAnsweringFailsAtTheLimitInTheFormsWords) {
    TPrivateBackOffice bo(dir);
    TBackOffice& core = bo.Core;
    TfmMain* main = &bo.Main;
    boxes.Boxes.clear();
    std::chrono::steady_clock::duration waited{};
    int paints = 0;
    WhenModal<TfmListSmetki>([&](TfmListSmetki& form) {
        TPaintProbe probe;
        probe.Paints = 0;
        TStoppedServer stopped(bo.Server);
        const auto start = std::chrono::steady_clock::now();
        form.navSmetki->Button(nbRefresh)->click();
        waited = std::chrono::steady_clock::now() - start;
        paints = probe.Paints;
        stopped.Resume();
        form.btnClose->click();
    });
    main->Action("miAccList")->trigger();
    EXPECT_GE(waited, std::chrono::seconds(2));
    EXPECT_GE(paints, 20) << "the windows were drawn while the call waited";
    ASSERT_EQ(boxes.Texts().size(), 1u);
    const auto [said, seconds] = SecondsSaid(boxes.Texts()[0]);
    EXPECT_EQ(said,
              "Връзката с базата данни е прекъсната!\r\n"
              "Сървърът на базата данни не отговори до N секунди.\r\n"
              "Затворете прозореца; следващата операция от главния прозорец ще се свърже отново.");
    EXPECT_GE(seconds, 3);
    EXPECT_LE(seconds, std::chrono::duration_cast<std::chrono::seconds>(waited).count() + 1);
    EXPECT_TRUE(core.ConnectionLost());
}

// The accounts list read again on a server that is slow for a moment (1.5
// seconds, below the limit): what falls due meanwhile (the locator's
// search of a number typed just before, a single-shot timer, a call posted
// for later, as the grid posts its follow) runs only once the reading is
// over, opens no box inside it, and the list holds every account once, in
// order.
TEST_F(LostConnection, WorkDueWhileAListWaitsForASlowServerRunsAfterItAndTheListKeepsEveryRowOnce) {
    TPrivateBackOffice bo(dir);
    constexpr int kAccounts = 3000;
    {
        TIBDatabase setup;
        bo.Database.Connect(setup);
        ExecuteCommitted(setup, "INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'T')");
        ExecuteCommitted(
            setup, "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " +
                       std::to_string(kAccounts) +
                       ") DO BEGIN INSERT INTO Accounts (AccID, AccType, Saldo) VALUES (:I, 1, 0); "
                       "I = I + 1; END END");
    }
    boxes.Boxes.clear();
    std::vector<std::string> inside, after;
    auto note = [&](const char* what) { (InsideWait() ? inside : after).push_back(what); };
    std::vector<int> accIds;
    WhenModal<TfmListSmetki>([&](TfmListSmetki& form) {
        QObject::connect(form.dblAccID, &TDBLocator::RecFound,
                         [&] { note("the locator's search"); });
        QObject::connect(form.dblAccID, &TDBLocator::RecNotFound,
                         [&] { note("the locator's search found nothing"); });
        form.activateWindow();
        form.dblAccID->setFocus();
        QTest::keyClicks(form.dblAccID, "2999");
        QTimer::singleShot(100, [&] { note("a single-shot timer"); });
        CallLater(&form, [&] { note("a call posted for later"); });
        {
            TStoppedServer slow(bo.Server, std::chrono::milliseconds(1500));
            form.navSmetki->Button(nbRefresh)->click();
        }
        EXPECT_TRUE(WaitFor([&] { return after.size() == 3; }, 5000));
        for (form.dsetSmetki.First(); !form.dsetSmetki.Eof(); form.dsetSmetki.Next())
            accIds.push_back(form.dsetSmetki.FieldByName("AccID").AsInteger());
        form.btnClose->click();
    });
    bo.Main.Action("miAccList")->trigger();
    EXPECT_EQ(inside, std::vector<std::string>{});
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (std::vector<std::string>{"a call posted for later", "a single-shot timer",
                                               "the locator's search"}));
    std::vector<int> expected(kAccounts);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(accIds, expected);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    EXPECT_FALSE(bo.Core.ConnectionLost());
}

const char* kDepositQuestion = "Потвърдете ВНАСЯНЕ на сумата 10.00 \r по сметка номер 12\rТитуляр: H";
const char* kNotKnown =
    "Връзката с базата данни е прекъсната!\r\n"
    "Не е известно дали промяната е записана: тя може да е записана. Проверете, преди да я "
    "направите отново.\r\n";
const char* kAlreadyBooked =
    "Операцията е записана при предишния опит, преди връзката с базата данни да прекъсне, и не е "
    "записана втори път.\r\nПроверете сметката; ако операцията трябва да се повтори, направете я "
    "отново.";

// Deposits of 10.00 on account 12 (its holder H) of a private backoffice,
// made with the real form, whose commit can be made slow on the server.
class TDeposits {
public:
    TDeposits(TPrivateBackOffice& bo, TRecordingMessageBoxSink& boxes) : bo_(bo), boxes_(boxes) {
        bo.Database.Connect(setup_);
        ExecuteCommitted(setup_, "INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'T')");
        ExecuteCommitted(setup_, "INSERT INTO Accounts (AccID, AccType, Saldo) VALUES (12, 1, 100)");
        ExecuteCommitted(setup_, "INSERT INTO Members (AccID, AccMemID, Name) VALUES (12, 0, 'H')");
        const auto loopStart = std::chrono::steady_clock::now();
        ExecuteCommitted(
            setup_,
            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 1000000) DO I = I + 1; END");
        loopsPerMs_ = 1000000.0 / std::max<long long>(
                                      1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - loopStart)
                                             .count());
        // Once armed, the commit of the attachment's next document runs a
        // loop on the server.
        ExecuteCommitted(setup_,
                         "CREATE TRIGGER SlowDocument FOR DocCard AFTER INSERT AS BEGIN "
                         "IF (RDB$GET_CONTEXT('USER_SESSION', 'SLOW_COMMIT') IS NOT NULL) THEN BEGIN "
                         "RDB$SET_CONTEXT('USER_TRANSACTION', 'SLOW_COMMIT', "
                         "RDB$GET_CONTEXT('USER_SESSION', 'SLOW_COMMIT')); "
                         "RDB$SET_CONTEXT('USER_SESSION', 'SLOW_COMMIT', NULL); END END");
        ExecuteCommitted(
            setup_, "CREATE TRIGGER SlowCommit ON TRANSACTION COMMIT AS DECLARE I BIGINT = 0; "
                    "DECLARE N BIGINT; BEGIN "
                    "N = CAST(COALESCE(RDB$GET_CONTEXT('USER_TRANSACTION', 'SLOW_COMMIT'), 0) AS BIGINT); "
                    "WHILE (I < N) DO I = I + 1; END");
        // A database's triggers are taken at the attach.
        bo.Core.IBDB.Close();
        bo.Core.IBDB.Open();
    }

    // The commit of backoffice's next document runs about `time` on the
    // server.
    void SlowNextCommit(std::chrono::milliseconds time) {
        CommittedColumn(bo_.Core.IBDB,
                        "SELECT RDB$SET_CONTEXT('USER_SESSION', 'SLOW_COMMIT', '" +
                            std::to_string(static_cast<long long>(time.count() * loopsPerMs_)) +
                            "') FROM RDB$DATABASE");
    }

    // The deposit documents stored and the balance: "<null>" for none,
    // "1 110.00" for one.
    std::string Stored() {
        return CommittedColumn(setup_,
                               "SELECT COUNT(*) || ' ' || MAX(A.Saldo) FROM DocCard D, Accounts A "
                               "WHERE D.AccID = 12 AND A.AccID = 12 AND D.DocType = 10")
            .at(0);
    }

    // The owner deposits 10.00, confirms and wants no receipt; `beforeClick`
    // runs just before the click that books it.
    void DepositTen(const std::function<void()>& beforeClick = {}) {
        auto form = std::make_unique<TfmIOMoneyBonus>(bo_.Core.IBDB, nullptr);
        form->Transaction.StartTransaction();
        form->Open();
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->dblAccId->setFocus();
        TypeText(form->dblAccId, "12");
        EXPECT_TRUE(WaitFor([&] { return !form->dblAccId->SearchPending(); }));
        form->eIn->setText("10");
        boxes_.QueueAnswer(IDYES); // the question
        boxes_.QueueAnswer(IDNO);  // no receipt
        if (beforeClick) beforeClick();
        form->btnIn->click();
        form->accept();
        backoffice::EndTransaction(form->Transaction);
    }

private:
    TPrivateBackOffice& bo_;
    TRecordingMessageBoxSink& boxes_;
    TIBDatabase setup_;
    double loopsPerMs_ = 1;
};

// A deposit whose commit the server is still working on when it stops
// answering: the cut at the limit says that the change may have been
// stored; the same deposit asked for again after the main window has
// connected again is booked only when the server had not stored the first
// one, and asked for once more, it is booked.
TEST_F(LostConnection, ACommitCutAtTheLimitIsSaidAsNotKnownAndTheDepositRepeatedAfterItBooksOnce) {
    TPrivateBackOffice bo(dir);
    TDeposits deposits(bo, boxes);
    boxes.Boxes.clear();
    std::thread stopper;
    deposits.DepositTen([&] {
        // The server is stopped in the middle of the commit.
        deposits.SlowNextCommit(std::chrono::milliseconds(1500));
        stopper = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            kill(bo.Server.Pid(), SIGSTOP);
        });
    });
    stopper.join();
    kill(bo.Server.Pid(), SIGCONT);
    ASSERT_EQ(boxes.Texts().size(), 2u);
    EXPECT_EQ(boxes.Texts()[0], kDepositQuestion);
    EXPECT_EQ(boxes.Texts()[1].substr(0, boxes.Texts()[1].find("Сървърът")), kNotKnown);
    // The server, answering again, has stored the deposit or not: the
    // program could not know which.
    const std::string outcome = deposits.Stored();
    EXPECT_TRUE(outcome == "<null>" || outcome == "1 110.00") << outcome;

    // The main window connects again; the same deposit is asked for again
    // and is booked once in all.
    ASSERT_TRUE(bo.Core.RestoreConnection());
    boxes.Boxes.clear();
    deposits.DepositTen();
    const std::string again = outcome == "1 110.00" ? kAlreadyBooked : "Желаете ли разписка?";
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kDepositQuestion, again}));
    EXPECT_EQ(deposits.Stored(), "1 110.00");
    boxes.Boxes.clear();
    deposits.DepositTen();
    EXPECT_EQ(deposits.Stored(), "2 120.00") << "asked for once more, it is booked";
}

// A deposit whose commit the server stores while the link to it is cut
// (nothing goes either way, the server is not told): the answer never
// comes, the cut at the limit says that the change may have been stored,
// and the same deposit asked for again, once the link is back and the main
// window has connected again, is not booked a second time and says so;
// asked for once more, it is booked. Asked for again while the server is
// still storing it, nothing is booked and the owner is told to try again.
TEST_F(LostConnection, ACommitStoredWhoseAnswerIsLostIsSaidAsNotKnownAndTheDepositRepeatedIsNotBookedAgain) {
    const std::string kNotYet =
        "Още не е известно дали операцията от предишния опит е записана: сървърът още не я е "
        "завършил.\r\nОпитайте отново след малко.";
    struct TCase {
        const char* Name;
        int CommitMs;        // how long the server works on the commit
        bool AskedMeanwhile; // asked again before the server has stored it
    } cases[] = {{"stored before it is asked again", 4000, false},
                 {"asked again while the server stores it", 15000, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPrivateBackOffice bo(dir, true);
        TDeposits deposits(bo, boxes);
        boxes.Boxes.clear();
        deposits.DepositTen([&] {
            // The link goes while the server is in the commit: no other
            // request keeps the server silent this long, even on a loaded
            // machine.
            deposits.SlowNextCommit(std::chrono::milliseconds(c.CommitMs));
            bo.Link->CutWhenSilentFor(std::chrono::milliseconds(1200));
        });
        ASSERT_TRUE(bo.Link->Cut()) << "the server was never slow";
        ASSERT_EQ(boxes.Texts().size(), 2u);
        EXPECT_EQ(boxes.Texts()[0], kDepositQuestion);
        EXPECT_EQ(boxes.Texts()[1].substr(0, boxes.Texts()[1].find("Сървърът")), kNotKnown);
        bo.Link->Mend();
        ASSERT_TRUE(bo.Core.RestoreConnection());
        if (c.AskedMeanwhile) {
            boxes.Boxes.clear();
            deposits.DepositTen();
            EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kDepositQuestion, kNotYet}));
            EXPECT_EQ(deposits.Stored(), "<null>") << "the server had already stored it";
        }
        EXPECT_TRUE(WaitFor([&] { return deposits.Stored() == "1 110.00"; }, 20000))
            << "the server stored the deposit: " << deposits.Stored();

        boxes.Boxes.clear();
        deposits.DepositTen();
        EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kDepositQuestion, kAlreadyBooked}));
        EXPECT_EQ(deposits.Stored(), "1 110.00") << "booked a second time";
        boxes.Boxes.clear();
        deposits.DepositTen();
        EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kDepositQuestion, "Желаете ли разписка?"}));
        EXPECT_EQ(deposits.Stored(), "2 120.00") << "asked for once more, it is booked";
    }
}

// A backup asked of a server that has stopped answering (its process
// stopped before or while it writes) is given up at the limit as every
// call is, said in the owner's words, and leaves no file that looks like
// an archive; the main window goes on.
TEST_F(LostConnection, ABackupOnAStoppedServerIsGivenUpAtTheLimitAndLeavesNoArchive) {
    TPrivateBackOffice bo(dir);
    {
        TIBDatabase setup;
        bo.Database.Connect(setup);
        ExecuteCommitted(setup, "INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'T')");
        ExecuteCommitted(
            setup,
            "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 20000) DO BEGIN "
            "INSERT INTO Accounts (AccID, AccType, Saldo) VALUES (:I, 1, 0); I = I + 1; END END");
    }
    struct TCase {
        const char* Name;
        bool OnceTheFileIsThere; // else before the backup starts
    } cases[] = {{"stopped before the backup", false}, {"stopped while it writes", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file =
            bo.Server.DataDir() + "/Arh" + std::to_string(c.OnceTheFileIsThere) + ".gbk";
        boxes.Boxes.clear();
        std::optional<TStoppedServer> stopped;
        std::atomic<bool> stopNow{false};
        std::thread watcher;
        if (c.OnceTheFileIsThere)
            watcher = std::thread([&] {
                for (int i = 0; i < 2000 && !std::filesystem::exists(file); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                kill(bo.Server.Pid(), SIGSTOP);
                stopNow = true;
            });
        else
            stopped.emplace(bo.Server);
        const auto start = std::chrono::steady_clock::now();
        const int result = TfmIBBackUp::ExecuteUnattended(bo.Core.IBDB, file, &bo.Main);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (watcher.joinable()) watcher.join();
        stopped.reset();
        if (stopNow) kill(bo.Server.Pid(), SIGCONT);

        EXPECT_EQ(result, IDCANCEL);
        EXPECT_GE(waited, std::chrono::seconds(2));
        ASSERT_EQ(boxes.Texts().size(), 1u);
        const std::string text = boxes.Texts()[0];
        EXPECT_EQ(text.substr(0, text.find("Сървърът")),
                  "Грешка при архивиране!\r\nВръзката с базата данни е прекъсната!\r\n");
        EXPECT_NE(text.find("Затворете прозореца; следващата операция от главния прозорец ще се "
                            "свърже отново."),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("database server"), std::string::npos) << "no server English: " << text;
        EXPECT_FALSE(std::filesystem::exists(file)) << "a file that looks like an archive is left";
        // The main window connects again at its next action.
        ASSERT_TRUE(bo.Core.RestoreConnection());
    }
}

// The main window closed while the server has stopped answering leaves the
// screen at once, with the monitor; the connection ends behind it.
TEST_F(LostConnection, TheMainWindowClosedOnAStoppedServerLeavesTheScreenAtOnce) {
    TPrivateBackOffice bo(dir);
    bo.Main.Action("miTrasactions")->trigger();
    QWidget* monitor = bo.Main.Monitor();
    ASSERT_TRUE(monitor && monitor->isVisible());
    boxes.Boxes.clear();
    // Painting is what runs while the connection ends: the windows are
    // looked at there.
    TPaintProbe probe;
    probe.Paints = 0;
    int seenInside = 0, visibleInside = 0;
    probe.OnPaint = [&](int) {
        if (!InsideWait()) return;
        ++seenInside;
        if (bo.Main.isVisible() || monitor->isVisible()) ++visibleInside;
    };
    TStoppedServer stopped(bo.Server);
    bo.Main.close();
    stopped.Resume();
    EXPECT_GT(seenInside, 0) << "closing waited for the server";
    EXPECT_EQ(visibleInside, 0) << "a window stayed on the screen while the connection ended";
    EXPECT_FALSE(bo.Core.IBDB.Connected());
}

// The server is killed and started again while the transaction monitor is
// open and the owner only watches it: the lost connection is said once and
// shown in the status bar, and once the main window has connected again a
// payment made after it shows in the monitor.
TEST_F(LostConnection, TheMonitorSaysALostConnectionOnceAndShowsPaymentsAfterTheMainWindowConnectsAgain) {
    TPrivateBackOffice bo(dir);
    TBackOffice& core = bo.Core;
    TfmMain* main = &bo.Main;
    TPrivateFirebird& server = bo.Server;
    const TTestDatabase& killed = bo.Database;
    auto pay = [&](const std::string& suma) {
        TIBDatabase service;
        killed.Connect(service);
        ExecuteCommitted(service, "INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, EcrID, Suma, Data) VALUES "
                                  "(GEN_ID(tb_Doc_Id, 1), 1, 12, 0, 501, " + suma + ", CURRENT_TIMESTAMP)");
    };
    {
        TIBDatabase setup;
        killed.Connect(setup);
        ExecuteCommitted(setup, "INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'T')");
        ExecuteCommitted(setup, "INSERT INTO Accounts (AccID, AccType, Saldo) VALUES (12, 1, 100)");
    }
    pay("1");
    main->Action("miTrasactions")->trigger();
    TfmTBMonitor* monitor = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<TfmTBMonitor*>(w)) monitor = m;
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(monitor->isVisible());
    ASSERT_EQ(monitor->Model.rowCount(), 1);
    boxes.Boxes.clear();

    server.Kill(SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return !boxes.Texts().empty(); }, 10000));
    server.Start();
    WaitFor([] { return false; }, 500);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kLost});
    EXPECT_TRUE(core.ConnectionLost());
    EXPECT_EQ(main->StatusPanel(1)->grab().toImage().pixelColor(1, 1), QColor(Qt::red));
    EXPECT_NE(Log().find("Database connection lost"), std::string::npos);

    // The main window's next operation connects again; the monitor with it.
    boxes.Boxes.clear();
    main->Action("miDbVer")->trigger();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Версията на базата данни за backoffice е: 3008, SQL диалект 3"});
    EXPECT_FALSE(core.ConnectionLost());
    pay("2");
    EXPECT_TRUE(WaitFor([&] { return monitor->Model.rowCount() == 2; }, 10000));
}

} // namespace
