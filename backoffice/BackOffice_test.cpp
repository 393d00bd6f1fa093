// The start-up of backoffice, headless, against the real server.
#include "backoffice/BackOffice.h"

#include "common/DbGeneration.h"
#include "common/IBDBDefs.h"
#include "common/LogFile.h"
#include "common/LogInDialog.h"
#include "common/MerovoMsg.h"
#include "platform/CodePage.h"
#include "tests/support/PaintProbe.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

#include <deque>
#include <filesystem>
#include <memory>

namespace {

// One answer of the login dialog: OK with these texts, or Cancel.
struct TLogin {
    bool ok;
    std::string user, password, role;
};

// backoffice's files in a folder of their own, the program log there, a
// scripted login dialog, and an attachment of the test's own to the database
// (so that backoffice's connections meet another one, as on a real server).
class StartUp : public ::testing::Test {
public:
    void SetUp() override {
        SetApplicationTitle(kBackOfficeTitle);
        ProgramLog().SetModulePath(dir.File("backoffice"));
        ProgramLog().SetVariant(TLogVariant::Older); // backoffice's ".LOG"
        OpenLog();
        SharedTestDatabase().Connect(other);
        SetLogInDialogHandler([this](TLogInPrompt& p) {
            prompts.push_back(p);
            if (answers.empty()) return false;
            TLogin a = answers.front();
            answers.pop_front();
            p.UserName = a.user;
            p.Password = a.password;
            p.Role = a.role;
            return a.ok;
        });
    }
    void TearDown() override {
        SetLogInDialogHandler(nullptr);
        CloseLog();
        ProgramLog().SetVariant(TLogVariant::Current);
    }

    void WriteIni(const std::string& server, const std::string& path, const std::string& protocol) {
        WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\nServerName=" + server + "\nDatabaseName=" + path +
                                                   "\nProtocol=" + protocol + "\nDefaultUser=SYSDBA\nDefaultPassword=" +
                                                   TestServer().Password + "\n");
    }
    void WriteLocalIni() { WriteIni("", SharedTestDatabase().Path(), "Local"); }
    // What a later start finds in the settings store.
    TLoginSettings Stored() {
        TBackOffice later(dir.File("backoffice"));
        later.LoadSettings();
        return later.Login;
    }
    std::string Log() const { return ReadFileBytes(dir.File("backoffice.LOG")); }
    void SetVersion(std::int64_t version) {
        ExecuteCommitted(other, "UPDATE Config SET DB_Version = " + std::to_string(version) +
                                    " WHERE DB_Options = 'BACKOFFICE'");
    }

    TTempDir dir;
    TRecordingMessageBoxSink boxes;
    TIBDatabase other;
    std::deque<TLogin> answers;
    std::vector<TLogInPrompt> prompts;
};

const char* kNotDefined = "Вашето потребителско име и парола не са дефинирани.\r\nСвържете се администратора на програмата.";

TEST_F(StartUp, LoginBranchesOnTheRealServer) {
    const std::string pw = TestServer().Password;
    const std::string noConnection = "Няма връзка с база данни:\r\nLocalHost:/nonexistent/folder/missing.fdb";
    struct Case {
        const char* what;
        std::function<void(StartUp&)> arrange;
        std::vector<TLogin> logins;
        TBackOffice::TStart result;
        bool connected;
        std::vector<std::string> messages;
        std::size_t dialogs;
        const char* storedUser; // nullptr: as before the start
        const char* storedRole;
    } cases[] = {
        {"a good login", [](StartUp& t) { t.WriteLocalIni(); }, {{true, "SYSDBA", pw, ""}},
         TBackOffice::TStart::Run, true, {}, 1, "SYSDBA", ""},
        {"a wrong password, then the right one, on a local connection", [](StartUp& t) { t.WriteLocalIni(); },
         {{true, "SYSDBA", "wrong", ""}, {true, "SYSDBA", pw, ""}}, TBackOffice::TStart::Run, true,
         {kNotDefined}, 2, "SYSDBA", ""},
        {"Cancel, and the server refuses the empty login", [](StartUp& t) { t.WriteLocalIni(); }, {{false, "", "", ""}},
         TBackOffice::TStart::Quit, false, {}, 1, nullptr, nullptr},
        {"a missing file: runs unconnected, the typed login saved",
         [](StartUp& t) { t.WriteIni("", "/nonexistent/folder/missing.fdb", "Local"); },
         {{true, "SYSDBA", pw, "CASHIER"}}, TBackOffice::TStart::Run, false, {noConnection}, 1,
         "SYSDBA", "CASHIER"},
        {"Cancel with no server: logged, the stored login kept",
         [](StartUp& t) { t.WriteIni("127.0.0.1/1", "/data/merovo.fdb", "TCP/IP"); }, {{false, "", "", ""}},
         TBackOffice::TStart::Run, false,
         {"Няма връзка с база данни:\r\n127.0.0.1/1:/data/merovo.fdb\r\nСървърът на базата данни не е достъпен."},
         1, nullptr, nullptr},
        {"NetBEUI is kept but cannot connect here",
         [](StartUp& t) { t.WriteIni("srv", "C:\\MEROVO\\MEROVO.GDB", "NetBEUI"); }, {{true, "SYSDBA", pw, ""}},
         TBackOffice::TStart::Run, false,
         {"Няма връзка с база данни:\r\n\\\\srv\\C:\\MEROVO\\MEROVO.GDB\r\nСървърът на базата данни не е достъпен."},
         1, "SYSDBA", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // A login of an earlier session, with a role.
            TBackOffice earlier(dir.File("backoffice"));
            earlier.Login.UserName.Set("ANNA");
            earlier.Login.Role.Set("AUDITOR");
            ASSERT_TRUE(earlier.SaveSettings());
        }
        c.arrange(*this);
        answers.assign(c.logins.begin(), c.logins.end());
        prompts.clear();
        boxes.Boxes.clear();
        auto bo = std::make_unique<TBackOffice>(dir.File("backoffice"));
        ASSERT_TRUE(bo->Opened());
        EXPECT_EQ(bo->Start(), c.result);
        EXPECT_EQ(bo->IBDB.Connected(), c.connected);
        EXPECT_EQ(prompts.size(), c.dialogs);
        ASSERT_FALSE(prompts.empty());
        EXPECT_EQ(prompts[0].UserName, "ANNA"); // the dialog starts with the stored login
        ASSERT_EQ(boxes.Boxes.size(), c.messages.size());
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            if (c.messages[i].starts_with("*")) {
                EXPECT_NE(boxes.Boxes[i].Text.find(c.messages[i].substr(1)), std::string::npos) << boxes.Boxes[i].Text;
            } else {
                EXPECT_EQ(boxes.Boxes[i].Text, c.messages[i]);
            }
        }
        bo->Close();
        bo.reset(); // the store's lock goes with it
        const TLoginSettings stored = Stored();
        EXPECT_EQ(stored.UserName.Get(), c.storedUser ? c.storedUser : "ANNA");
        EXPECT_EQ(stored.Role.Get(), c.storedRole ? c.storedRole : "AUDITOR");
    }
    EXPECT_NE(Log().find("EXCEPTION in ConnectingToDB"), std::string::npos);
    EXPECT_NE(Log().find("NetBEUI connections are not available"), std::string::npos);
    EXPECT_NE(Log().find("Unable to complete network request"), std::string::npos);
}

// The services read "Network" in the shared MEROVO.INI as a connection to
// the server it names: backoffice reaches the same server and leaves the
// file as it found it.
TEST_F(StartUp, TheSharedFilesNetworkProtocolReachesItsServerAndStaysAsItIs) {
    WriteIni("LocalHost", SharedTestDatabase().Path(), "Network");
    const std::string before = ReadFileBytes(dir.File("MEROVO.INI"));
    answers = {{true, "SYSDBA", TestServer().Password, ""}};
    TBackOffice bo(dir.File("backoffice"));
    EXPECT_EQ(bo.Start(), TBackOffice::TStart::Run);
    EXPECT_TRUE(bo.IBDB.Connected());
    EXPECT_EQ(bo.IBDB.DatabaseName, "LocalHost:" + SharedTestDatabase().Path());
    bo.Close();
    EXPECT_EQ(ReadFileBytes(dir.File("MEROVO.INI")), before);
}

// Another program moves the shared file to another server while backoffice
// runs: backoffice's close, which changed nothing of it, leaves the move.
TEST_F(StartUp, AnotherProgramsChangeOfTheSharedFileOutlivesTheClose) {
    WriteLocalIni();
    answers = {{true, "SYSDBA", TestServer().Password, ""}};
    TBackOffice bo(dir.File("backoffice"));
    ASSERT_EQ(bo.Start(), TBackOffice::TStart::Run);
    WriteIni("127.0.0.1", SharedTestDatabase().Path(), "Network");
    const std::string moved = ReadFileBytes(dir.File("MEROVO.INI"));
    bo.Close();
    EXPECT_EQ(ReadFileBytes(dir.File("MEROVO.INI")), moved);
}

// A database its administrator shut down is said as that, with what brings
// it back, not as a server that cannot be reached.
TEST_F(StartUp, ADatabaseShutDownIsSaidAsShutDown) {
    TTestDatabase shut;
    auto gfix = [&](std::vector<std::string> how) {
        std::vector<std::string> argv = {"gfix"};
        argv.insert(argv.end(), how.begin(), how.end());
        argv.insert(argv.end(), {"-user", TestServer().User, "-password", TestServer().Password, shut.ConnectString()});
        int status = 0;
        const std::string out = RunProgram(argv, status);
        ASSERT_EQ(status, 0) << out;
    };
    gfix({"-shut", "full", "-force", "0"});
    WriteIni("", shut.Path(), "Local");
    answers = {{true, "SYSDBA", TestServer().Password, ""}};
    TBackOffice bo(dir.File("backoffice"));
    EXPECT_EQ(bo.Start(), TBackOffice::TStart::Run);
    EXPECT_FALSE(bo.IBDB.Connected());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Няма връзка с база данни:\r\n" + shut.ConnectString() +
                                                      "\r\nБазата данни е изключена от администратора (shutdown).\r\n"
                                                      "Включете я отново (gfix -online) и опитайте пак."});
    gfix({"-online"});
}

TEST_F(StartUp, AServerThatNeverAnswersIsGivenUpAtItsLimitWhileTheProgramGoesOn) {
    // Takes the TCP connection (the system's backlog does) and never answers,
    // as a server that is restarting or stuck.
    TTcpListener silent;
    const std::string server = "127.0.0.1/" + std::to_string(silent.Port());
    WriteIni(server, "/data/merovo.fdb", "TCP/IP");
    WriteFileBytes(dir.File("MEROVO.INI"), ReadFileBytes(dir.File("MEROVO.INI")) + "ConnectTimeout=2\n");
    const std::string message = "Няма връзка с база данни:\r\n" + server +
                                ":/data/merovo.fdb\r\nСървърът на базата данни не отговори до 2 секунди.";
    // The windows are drawn while the program waits, and nothing else of it runs.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(100);
    TPaintProbe probe;
    TBackOffice bo(dir.File("backoffice"));
    // What the window is told while it waits, and whether the wait was on
    // when the windows were drawn.
    std::vector<bool> told;
    bool connecting = false;
    int paintsWhileConnecting = 0;
    bo.OnConnecting = [&](bool on) {
        told.push_back(on);
        connecting = on;
    };
    probe.OnPaint = [&](int) { paintsWhileConnecting += connecting ? 1 : 0; };
    struct TAttempt {
        const char* name;
        std::function<void()> run;
    } attempts[] = {
        {"the login at the start", [&] {
             answers = {{true, "SYSDBA", TestServer().Password, ""}};
             EXPECT_EQ(bo.Start(), TBackOffice::TStart::Run);
         }},
        {"a reconnect", [&] { EXPECT_TRUE(bo.RestoreConnection()); }},
    };
    for (const TAttempt& a : attempts) {
        SCOPED_TRACE(a.name);
        boxes.Boxes.clear();
        ticks = 0;
        told.clear();
        paintsWhileConnecting = 0;
        const auto start = std::chrono::steady_clock::now();
        a.run();
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
        EXPECT_EQ(ticks, 0) << "a timer of the program ran while it waited";
        EXPECT_EQ(told, (std::vector<bool>{true, false}));
        EXPECT_GE(paintsWhileConnecting, 5) << "the wait was told for as long as it lasted";
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{message});
        EXPECT_FALSE(bo.IBDB.Connected());
    }
    EXPECT_NE(Log().find("connection rejected by remote interface"), std::string::npos) << "the server's words are in the log";
}

// A database of another generation, older or newer, is not worked on: the
// message says which of the two is older, and Abort is all there is.
TEST_F(StartUp, ADatabaseOfAnotherGenerationIsRefusedSayingWhichIsOlder) {
    WriteLocalIni();
    struct Case {
        std::int64_t version;
        const char* advice;
    } cases[] = {{kBackOfficeDbVersion - 1, "Базата данни е от по-стара версия на системата и трябва да бъде обновена: scripts/run я обновява при стартиране, а възстановяването от архив в backoffice - след възстановяването."},
                 {kBackOfficeDbVersion + 1, "Програмата е по-стара от базата данни: инсталирайте текущата версия на програмата."}};
    for (const Case& c : cases) {
        SetVersion(c.version);
        answers = {{true, "SYSDBA", TestServer().Password, ""}};
        boxes.Boxes.clear();
        TBackOffice bo(dir.File("backoffice"));
        EXPECT_EQ(bo.Start(), TBackOffice::TStart::Quit);
        EXPECT_FALSE(bo.IBDB.Connected());
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_EQ(boxes.Boxes[0].Text, "Грешка!!!\r\nНекоректна версия на Базата Данни\r\n" +
                                           SharedTestDatabase().ConnectString() + "\r\nТекуща: " +
                                           std::to_string(c.version) + " SQL диалект: 3\r\nНЕОБХОДИМА: " +
                                           std::to_string(kBackOfficeDbVersion) + " SQL диалект: 3\r\n" + c.advice);
        EXPECT_EQ(boxes.Boxes[0].Buttons, MBB_ABORT);
        EXPECT_EQ(bo.CurrentDBVersion, c.version);
    }
    {
        TBackOffice later(dir.File("backoffice"));
        later.LoadSettings();
        EXPECT_EQ(later.Login.UserName.Get(), "SYSDBA"); // the typed login is kept all the same
    }
    EXPECT_NE(Log().find("Database version refused: Current - " + std::to_string(kBackOfficeDbVersion + 1) +
                         "; Required - " + std::to_string(kBackOfficeDbVersion)),
              std::string::npos);
    // No row for the program: -1, refused as well.
    ExecuteCommitted(other, "DELETE FROM Config WHERE DB_Options = 'BACKOFFICE'");
    answers = {{true, "SYSDBA", TestServer().Password, ""}};
    boxes.Boxes.clear();
    TBackOffice bo(dir.File("backoffice"));
    EXPECT_EQ(bo.Start(), TBackOffice::TStart::Quit); // the recording sink answers Abort, the first button
    EXPECT_EQ(bo.CurrentDBVersion, -1);
    ExecuteCommitted(other, "INSERT INTO Config (DB_Options, DB_Version) VALUES ('BACKOFFICE', " +
                                std::to_string(kBackOfficeDbVersion) + ")");
}

TEST_F(StartUp, TheSettingsStartFromTheirDefaultsAndOneCopyHoldsThem) {
    WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\nDefaultUser=SYSDBA\nDefaultPassword=secret\n");
    for (const char* store : {"", "damaged: not a settings file at all"}) {
        if (*store) WriteFileBytes(dir.File("backoffice.STG"), store);
        TBackOffice bo(dir.File("backoffice"));
        bo.LoadSettings();
        EXPECT_EQ(bo.Login.UserName.Get(), "SYSDBA") << store;
        EXPECT_EQ(bo.Login.Password.Get(), "secret") << store;
        EXPECT_EQ(bo.Login.Role.Get(), "") << store;
        EXPECT_EQ(bo.ServerName, "");
        EXPECT_EQ(bo.DatabaseName, kDefaultDatabaseName);
        EXPECT_EQ(bo.Protocol, backoffice::pkLocal);
    }
    // No default login in MEROVO.INI: the dialog asks with nothing filled in.
    WriteFileBytes(dir.File("MEROVO.INI"), "");
    std::filesystem::remove(dir.File("backoffice.STG"));
    TBackOffice first(dir.File("backoffice"));
    first.LoadSettings();
    EXPECT_EQ(first.Login.UserName.Get(), "");
    EXPECT_TRUE(first.Opened());
    TBackOffice second(dir.File("backoffice"));
    EXPECT_FALSE(second.Opened());
}

TEST_F(StartUp, BackupNamesComeFromTheServersClockAndLocalFoldersAreMade) {
    TBackOffice bo(dir.File("backoffice"));
    struct Case {
        std::string connect;
        std::string folder; // the expected file name up to its time
        bool made;
    } cases[] = {
        {"LocalHost:" + dir.File("db/MEROVO.FDB"), dir.File("db/Archives/Arh"), true},
        {"srv:/nonexistent/db/MEROVO.FDB", "/nonexistent/db/Archives/Arh", false},
        {"srv:C:\\MEROVO\\MEROVO.GDB", "C:\\MEROVO\\Archives\\Arh", false},
        {"srv@C:\\MEROVO\\MEROVO.GDB", "C:\\MEROVO\\Archives\\Arh", false},
    };
    for (const Case& c : cases) {
        bo.IBDB.DatabaseName = c.connect;
        std::string file;
        const TDateTime before = Now();
        ASSERT_TRUE(bo.PrepareBackup(file)) << c.connect;
        ASSERT_EQ(file.size(), c.folder.size() + 12 + 4) << file;
        EXPECT_EQ(file.substr(0, c.folder.size()), c.folder);
        EXPECT_TRUE(file.ends_with(".gbk"));
        // ddmmyy then hh, minutes, ss: the time of the backup.
        const std::string stamp = file.substr(c.folder.size(), 12);
        const std::string lo = FormatDateTime("ddmmyyhhnn", before), hi = FormatDateTime("ddmmyyhhnn", Now());
        EXPECT_TRUE(stamp.substr(0, 10) == lo || stamp.substr(0, 10) == hi) << stamp;
        EXPECT_EQ(std::filesystem::is_directory(c.folder.substr(0, c.folder.size() - 4)), c.made) << c.connect;
    }
    WriteFileBytes(dir.File("blocked"), "a file where the folder should be");
    bo.IBDB.DatabaseName = "LocalHost:" + dir.File("blocked/MEROVO.FDB");
    std::string file;
    EXPECT_FALSE(bo.PrepareBackup(file));
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Неуспешно създаване на архивна директория!\r\n" + dir.File("blocked/Archives"));
}

TEST_F(StartUp, ARestoreAsksFirstConnectedOrNot) {
    WriteLocalIni();
    answers = {{true, "SYSDBA", TestServer().Password, ""}};
    TBackOffice bo(dir.File("backoffice"));
    ASSERT_EQ(bo.Start(), TBackOffice::TStart::Run);
    std::string pattern;
    boxes.QueueAnswer(IDNO);
    EXPECT_FALSE(bo.PrepareRestore(pattern));
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Има връзка с база данни:\r\n" + SharedTestDatabase().ConnectString() +
                                       "\r\nВсички данни ще бъдат загубени!\r\nПродължение?");
    EXPECT_EQ(boxes.Boxes[0].Buttons, MBB_YES | MBB_NO);
    EXPECT_TRUE(boxes.Boxes[0].Flags & MB_DEFBUTTON2) << "No is the default: one Enter destroys nothing";
    boxes.QueueAnswer(IDYES);
    ASSERT_TRUE(bo.PrepareRestore(pattern));
    const std::string folder = SharedTestDatabase().Path().substr(0, SharedTestDatabase().Path().rfind('/'));
    EXPECT_EQ(pattern, folder + "/Archives/*.GBK");
    // Not connected: the restore replaces the configured database all the
    // same, so the question comes too, naming it.
    bo.IBDB.Close();
    boxes.QueueAnswer(IDNO);
    EXPECT_FALSE(bo.PrepareRestore(pattern));
    ASSERT_EQ(boxes.Boxes.size(), 3u);
    EXPECT_EQ(boxes.Boxes[2].Text, "База данни:\r\n" + SharedTestDatabase().ConnectString() +
                                       "\r\nВсички данни ще бъдат загубени!\r\nПродължение?");
    boxes.QueueAnswer(IDYES);
    EXPECT_TRUE(bo.PrepareRestore(pattern));

    struct Match {
        const char* name;
        bool matches;
    } names[] = {{"/db/Archives/Arh050324140709.gbk", true}, {"ARH.GBK", true}, {"x.gbk.bak", false},
                 {"x.gb", false}, {"gbk", false}};
    for (const Match& m : names) EXPECT_EQ(MatchesFilePattern(m.name, pattern), m.matches) << m.name;
    EXPECT_TRUE(MatchesFilePattern("Arh0103.gbk", "Arh??03.*"));
    EXPECT_FALSE(MatchesFilePattern("Arh0104.gbk", "Arh??03.*"));
}

TEST_F(StartUp, TheStatusTextsNameTheLoginAndTheDatabase) {
    WriteLocalIni();
    answers = {{true, "SYSDBA", TestServer().Password, "R1"}};
    TBackOffice bo(dir.File("backoffice"));
    ASSERT_EQ(bo.Start(), TBackOffice::TStart::Run);
    EXPECT_EQ(bo.UserText(), "User: SYSDBA Role: R1");
    EXPECT_EQ(bo.DatabaseText(), "DataBase: " + SharedTestDatabase().ConnectString());
    bo.ShowVersion();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text,
              "Версията на базата данни за backoffice е: " + std::to_string(kBackOfficeDbVersion) + ", SQL диалект 3");
    bo.Close();
    EXPECT_FALSE(bo.IBDB.Connected());
    EXPECT_NE(ReadFileBytes(dir.File("MEROVO.INI")).find("Protocol=Local"), std::string::npos);
}

} // namespace
