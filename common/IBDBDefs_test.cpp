#include "common/IBDBDefs.h"

#include "common/DbGeneration.h"

#include "common/LogFile.h"
#include "common/LogInDialog.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A pause between tries so long that a call back within half of it made no
// second try, however busy the machine.
constexpr int kLongPauseMs = 30000;
constexpr long kNoPauseMs = kLongPauseMs / 2;

// The program log in a folder of the test's own, and the shared database.
class DatabaseRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramLog().SetModulePath(dir.File("prog"));
        ProgramLog().SetLevelMask(0xFF);
        OpenLog();
        SharedTestDatabase().Connect(db);
        tr.StartTransaction();
    }
    void TearDown() override { CloseLog(); }

    std::string LogText() const { return Win1251ToUtf8(ReadFileBytes(ProgramLog().FileName())); }

    int Count(const std::string& sql) {
        TIBDatabase other;
        SharedTestDatabase().Connect(other);
        TIBTransaction t(other, kTpbReadCommitted);
        t.StartTransaction();
        TIBSQL q(t);
        q.SetSQL(sql);
        q.ExecQuery();
        return q.Fields(0).AsInteger();
    }

    void Exec(const std::string& sql) {
        TIBSQL q(tr);
        q.SetSQL(sql);
        q.ExecQuery();
        tr.CommitRetaining();
    }

    TTempDir dir;
    TIBDatabase db;
    TIBTransaction tr{db, kTpbReadCommitted};
};

TEST(DatabaseSettings, ReadsDatabaseSectionWithDefaults) {
    TTempDir dir;
    struct Case {
        const char* ini;
        const char* server;
        TIbProtocol protocol;
        const char* path;
    } cases[] = {
        {"[Database]\nServerName=dbhost\nDatabaseName=D:\\DATA\\DB.GDB\nProtocol=tcp/ip\n", "dbhost", pkTCP,
         "D:\\DATA\\DB.GDB"},
        {"[Database]\nDatabaseName=/srv/x.fdb\n", "LOCALHOST", pkLocal, "/srv/x.fdb"},
        {"[Database]\nServerName=\nProtocol=carrier pigeon\n", "LOCALHOST", pkLocal, "/default.fdb"},
        {"[Database]\nProtocol=NetBEUI\n", "LOCALHOST", pkTCP, "/default.fdb"},
        {"", "LOCALHOST", pkLocal, "/default.fdb"},
    };
    for (const Case& c : cases) {
        WriteFileBytes(dir.File("MEROVO.INI"), c.ini);
        TIniFile ini(dir.File("MEROVO.INI"));
        std::string server, path;
        TIbProtocol protocol = pkNetBEUI;
        ReadDBSettings(ini, server, protocol, path, "/default.fdb");
        EXPECT_EQ(server, c.server) << c.ini;
        EXPECT_EQ(protocol, c.protocol) << c.ini;
        EXPECT_EQ(path, c.path) << c.ini;
    }
}

TEST(DatabaseSettings, DefaultLoginComesFromTheIniOrIsEmpty) {
    TTempDir dir;
    WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\nDefaultUser=SYSDBA\nDefaultPassword=secret\n");
    std::string user = "x", password = "y";
    ReadDefaultLogin(TIniFile(dir.File("MEROVO.INI")), user, password);
    EXPECT_EQ(user, "SYSDBA");
    EXPECT_EQ(password, "secret");
    ReadDefaultLogin(TIniFile(dir.File("NONE.INI")), user, password);
    EXPECT_EQ(user, "");
    EXPECT_EQ(password, "");
}

TEST(DatabaseSettings, ProtocolNames) {
    for (const char* local : {"", "LOCAL", "local"}) EXPECT_EQ(StrToProtocol(local), pkLocal) << local;
    for (const char* net : {"SPX", "tcp/ip", "NetBEUI", "network"}) EXPECT_EQ(StrToProtocol(net), pkTCP) << net;
    EXPECT_THROW(StrToProtocol("IPX"), EConvertError);
    EXPECT_EQ(ProtocolToStr(pkLocal), "Local");
    EXPECT_EQ(ProtocolToStr(pkTCP), "Network");
    EXPECT_THROW(ProtocolToStr(pkNetBEUI), EConvertError);
}

TEST(DatabaseSettings, SplitDatabaseName) {
    struct Case {
        const char* connect;
        const char* server;
        const char* path;
        bool remote;
    } cases[] = {
        {"C:\\DB\\X.GDB", "LocalHost", "C:\\DB\\X.GDB", false},
        {"127.0.0.1:C:\\DB\\X.GDB", "127.0.0.1", "C:\\DB\\X.GDB", false},
        {"127.0.0.1:/data/x.fdb", "127.0.0.1", "/data/x.fdb", false},
        {"srv:/data/x.gdb", "srv", "/data/x.gdb", true},
        {"localhost:/data/x.fdb", "localhost", "/data/x.fdb", false},
        {"LocalHost:/data/x.fdb", "LocalHost", "/data/x.fdb", false},
        {"/var/lib/x.fdb", "LocalHost", "/var/lib/x.fdb", false},
        {"srv@SYS:DATA\\X.GDB", "srv", "SYS:DATA\\X.GDB", true},
        {"\\\\srv\\d\\x.gdb", "srv", "d\\x.gdb", true},
    };
    for (const Case& c : cases) {
        std::string server, path;
        bool remote = !c.remote;
        SplitDatabaseName(c.connect, server, path, remote);
        EXPECT_EQ(server, c.server) << c.connect;
        EXPECT_EQ(path, c.path) << c.connect;
        EXPECT_EQ(remote, c.remote) << c.connect;
    }
    std::string server, path;
    bool remote;
    EXPECT_THROW(SplitDatabaseName("x.fdb", server, path, remote), EConvertError);
}

TEST(DatabaseSettings, SetupDatabaseBuildsTheConnectStringAndLogin) {
    TIBDatabase db;
    ASSERT_TRUE(SetupDatabase(db, "dbhost", "D:\\DATA\\DB.GDB", false, 3, false, pkTCP, "", "pw", "SYSDBA"));
    EXPECT_EQ(db.DatabaseName, "dbhost:D:\\DATA\\DB.GDB");
    EXPECT_EQ(db.Params.Value("user_name"), "SYSDBA");
    EXPECT_EQ(db.Params.Value("password"), "pw");
    EXPECT_FALSE(db.Params.Has("sql_role_name"));

    ASSERT_TRUE(SetupDatabase(db, "ignored", "/srv/x.fdb", false, 3, false, pkLocal, "CASHIER", "pw", "ANNA"));
    EXPECT_EQ(db.DatabaseName, "LocalHost:/srv/x.fdb");
    std::string user, role, password;
    GetDatabaseLogin(db, user, role, password);
    EXPECT_EQ(user, "ANNA");
    EXPECT_EQ(role, "CASHIER");
    EXPECT_EQ(password, "pw");
    EXPECT_THROW(SetupDatabase(db, "", "/x", false, 3, false, pkNetBEUI, "", "", ""), EConvertError);
}

TEST(DatabaseSettings, SetupDatabaseAsksOnCopiesOfTheLogin) {
    TIBDatabase db;
    std::vector<TLogInPrompt> shown;
    bool answer = false;
    SetLogInDialogHandler([&](TLogInPrompt& p) {
        shown.push_back(p);
        p.UserName = "clerk";
        p.Password = "typed";
        p.Role = "";
        return answer;
    });
    std::string user = "SYSDBA", password = "saved";
    EXPECT_FALSE(SetupDatabase(db, "", "/x.fdb", true, 3, true, pkLocal, "R", password, user));
    EXPECT_EQ(db.Params.Count(), 0u); // Cancel leaves no login
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].UserNameEnabled); // LogInDialogEx with the name locked
    EXPECT_TRUE(shown[0].FocusPassword);
    EXPECT_EQ(shown[0].Password, "");
    EXPECT_EQ(shown[0].DatabaseName, "LocalHost:/x.fdb");

    answer = true;
    EXPECT_TRUE(SetupDatabase(db, "", "/x.fdb", false, 3, true, pkLocal, "R", password, user));
    EXPECT_EQ(db.Params.Value("user_name"), "CLERK");
    EXPECT_EQ(db.Params.Value("password"), "typed");
    EXPECT_FALSE(db.Params.Has("sql_role_name"));
    EXPECT_EQ(user, "SYSDBA"); // the caller's texts stay
    EXPECT_EQ(password, "saved");
    SetLogInDialogHandler(nullptr);
}

TEST(LogInPrompt, StartsAsTheDialogsShouldAndAcceptsUpperCase) {
    SetApplicationTitle("salesposter");
    struct Case {
        const char* user;
        bool ex, lock;
        bool enabled, focusPassword;
    } cases[] = {
        {"sysdba", false, false, true, true}, {"", false, false, true, false},
        {"sysdba", true, true, false, true},  {"", true, false, true, false},
        {"anna", true, false, true, true},
    };
    for (const Case& c : cases) {
        TLogInPrompt p = MakeLogInPrompt("LocalHost:/x", c.user, "r", c.ex, c.lock);
        EXPECT_EQ(p.Caption, "salesposter - Database Login");
        EXPECT_EQ(p.UserName, AnsiUpperCase(c.user));
        EXPECT_EQ(p.Role, "R");
        EXPECT_EQ(p.Password, "");
        EXPECT_EQ(p.UserNameEnabled, c.enabled) << c.user << c.ex << c.lock;
        EXPECT_EQ(p.FocusPassword, c.focusPassword) << c.user << c.ex << c.lock;
    }
    TLogInPrompt typed;
    typed.UserName = Ansi("иван") + std::string(40, 'x');
    typed.Password = std::string(40, 'p');
    typed.Role = "boss";
    AcceptLogIn(typed);
    EXPECT_EQ(typed.UserName, Ansi("ИВАН") + std::string(27, 'X'));
    EXPECT_EQ(typed.Password, std::string(31, 'p'));
    EXPECT_EQ(typed.Role, "BOSS");

    std::string user = "u", role, password = "old";
    EXPECT_FALSE(LogInDialog("db", user, role, password)); // no dialog installed: Cancel
    EXPECT_EQ(password, ""); // emptied before showing
    SetApplicationTitle("");
}

TEST_F(DatabaseRoutines, ConnectsAndRefusedLoginIsNotRetried) {
    TIBDatabase other;
    other.DatabaseName = SharedTestDatabase().ConnectString();
    other.Params.SetValue("user_name", TestServer().User);
    other.Params.SetValue("password", TestServer().Password);
    ConnectDatabase(other, 10, 1000);
    EXPECT_TRUE(other.Connected());

    TIBDatabase refused;
    refused.DatabaseName = SharedTestDatabase().ConnectString();
    refused.Params.SetValue("user_name", TestServer().User);
    refused.Params.SetValue("password", "not-" + TestServer().Password);
    auto start = Clock::now();
    try {
        ConnectDatabase(refused, 10, kLongPauseMs);
        FAIL() << "connected";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.HasCode(isc_code_login));
    }
    EXPECT_LT(MsSince(start), kNoPauseMs) << "a refused login was tried again";
}

TEST_F(DatabaseRoutines, LocalDatabaseThatAppearsWithinTheTriesIsReached) {
    std::string path = NewTestDatabasePath();
    TIBDatabase later;
    later.DatabaseName = "LocalHost:" + path;
    later.Params.SetValue("user_name", TestServer().User);
    later.Params.SetValue("password", TestServer().Password);
    std::thread maker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        TIBDatabase made;
        made.DatabaseName = later.DatabaseName;
        made.Params = later.Params;
        made.CreateDatabase();
    });
    ConnectDatabase(later, 300, 100); // up to 30 s for the database to appear
    maker.join();
    EXPECT_TRUE(later.Connected());
    later.DropDatabase();

    // Missing for good: the last attempt's error reaches the caller.
    auto start = Clock::now();
    try {
        ConnectDatabase(later, 3, 100);
        FAIL() << "connected";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.HasCode(isc_code_io_error)) << e.what();
    }
    EXPECT_GE(MsSince(start), 200); // two pauses between three attempts
}

TEST_F(DatabaseRoutines, RemoteDatabaseGetsOneAttempt) {
    TIBDatabase remote;
    remote.DatabaseName = "127.0.0.2:/nowhere/x.fdb"; // no server listens there
    remote.Params.SetValue("user_name", "SYSDBA");
    auto start = Clock::now();
    EXPECT_THROW(ConnectDatabase(remote, 5, kLongPauseMs), EIBError);
    EXPECT_LT(MsSince(start), kNoPauseMs) << "a remote database was tried again";
}

TEST_F(DatabaseRoutines, VersionOfTheProgramKey) {
    EXPECT_EQ(GetDBVersion(db, "salesposter"), kSalesposterDbVersion);
    EXPECT_EQ(GetDBVersion(db, "ZIZEDIZIV"), kZizedizivDbVersion);
    EXPECT_EQ(GetDBVersion(db, "NO_SUCH_PROGRAM"), 0); // a missing row
    Exec("UPDATE OR INSERT INTO Config (DB_Options, DB_Version) VALUES ('OLDPROG', 2999)");
    EXPECT_EQ(GetDBVersion(db, "oldprog"), 2999); // a mismatch the caller reports

    TTestDatabase bare(false); // no table Config
    TIBDatabase bareDb;
    bare.Connect(bareDb);
    EXPECT_EQ(GetDBVersion(bareDb, "SALESPOSTER"), 0);
    bareDb.Close();

    db.Close(); // a lost connection is an error, not a version
    EXPECT_EQ(GetDBVersion(db, "SALESPOSTER"), std::nullopt);
    EXPECT_NE(LogText().find("EXCEPTION in GetDBVersion"), std::string::npos);
}

TEST_F(DatabaseRoutines, LogLinesCommitOnlyTheirOwnTransaction) {
    TDBLogQuery log(db);
    TIBSQL posting(tr);
    posting.SetSQL("INSERT INTO Opers (OperNo, ImeOper) VALUES (77, 'half a posting')");
    posting.ExecQuery();
    AddLogLine(log, 5, 123456, 17, 1, 130, 0, Ansi("Продажба"), 3, 900);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Log WHERE Ecr = 5 AND ID = 123456 AND BlockNo = 17 AND St = 1 AND "
                    "Cop = 130 AND Errc = 0 AND DocLine = 3 AND DocSrvID = 900 AND Vreme IS NOT NULL"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Opers WHERE OperNo = 77"), 0); // the caller's work is still its own
    tr.Rollback();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Opers WHERE OperNo = 77"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Log WHERE ID = 123456"), 1);

    // Left open between rows it would hold the database's oldest snapshot.
    EXPECT_FALSE(log.Transaction.InTransaction()) << "no transaction held between rows";
    log.Transaction.StartTransaction();
    TIBSQL read(log.Transaction);
    read.SetSQL("SELECT Buff, LogID FROM Log WHERE ID = 123456");
    read.ExecQuery();
    EXPECT_EQ(read.Fields(0).AsString(), Ansi("Продажба"));
    read.Close();
    log.Transaction.Commit();

    SetDatabaseLog(false);
    AddLogLine(log, 5, 123456, 18, 1, 130, 0, "off", 0, 0);
    SetDatabaseLog(true);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Log WHERE ID = 123456"), 1);

    AddLogLine(log, 5, 123456, 19, 1, 130, 0, std::string(2000, 'x'), 0, 0); // too long: logged, not raised
    EXPECT_NE(LogText().find("EXCEPTION in function AddLogLine\r\nBUFF:xxx"), std::string::npos);
}

TEST(TrnLineTotal, RoundsThePriceThenTheProduct) {
    struct Case {
        const char* cena;
        const char* qty;
        bool decimals;
        const char* total;
    } cases[] = {
        {"1.005", "3", true, "3.03"},   {"2.5", "1.5", false, "5"},   {"1.25", "-2", true, "-2.5"},
        {"0.333", "3", true, "0.99"},   {"1.99", "0.5", true, "1"},   {"1.99", "0.25", true, "0.5"},
        {"-1.005", "1", true, "-1.01"}, {"2.49", "1.001", false, "2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrnLineTotal(*Currency::Parse(c.cena), *Currency::Parse(c.qty), c.decimals),
                  *Currency::Parse(c.total))
            << c.cena << " x " << c.qty;
}

TEST_F(DatabaseRoutines, StagedLineIsBoundAndCommittedRetaining) {
    TIBSQL q(tr);
    AddTrnLine(q, 41, true, 700, 1, 9000000000123LL, *Currency::Parse("1.005"), *Currency::Parse("3"), 128, 2);
    EXPECT_TRUE(tr.InTransaction());
    TIBSQL r(tr);
    r.SetSQL("SELECT * FROM TrnLines WHERE Ecr = 41");
    r.ExecQuery();
    ASSERT_FALSE(r.Eof());
    EXPECT_EQ(r.FieldByName("Plu").AsInt64(), 9000000000123LL);
    EXPECT_EQ(r.FieldByName("Cena").AsCurrency(), *Currency::Parse("1.01")); // two decimals
    EXPECT_EQ(r.FieldByName("Qty").AsCurrency(), *Currency::Parse("3"));
    EXPECT_EQ(r.FieldByName("Total").AsCurrency(), *Currency::Parse("3.03"));
    EXPECT_EQ(r.FieldByName("NadbOtst").AsCurrency(), Currency());
    EXPECT_EQ(r.FieldByName("TrnVAT").AsInteger(), 2);
    r.Close();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TrnLines WHERE Ecr = 41"), 1);

    db.Close();
    EXPECT_THROW(AddTrnLine(q, 41, true, 700, 2, 1, Currency(), Currency(), 128, 2), EIBError);
    EXPECT_NE(LogText().find("EXCEPTION in function AddTrnLine"), std::string::npos);
}

TEST_F(DatabaseRoutines, TryExecQueryWaitsOutALockHeldByAnotherConnection) {
    Exec("UPDATE OR INSERT INTO Kasi (LogNo, ID, Komentar) VALUES (60, 6000, 'locked')");
    TIBDatabase holderDb;
    SharedTestDatabase().Connect(holderDb);
    TIBTransaction holder(holderDb, kTpbReadCommitted);
    holder.StartTransaction();
    TIBSQL hold(holder);
    hold.SetSQL("UPDATE Kasi SET Komentar = 'held' WHERE LogNo = 60");
    hold.ExecQuery();

    TIBSQL q(tr);
    q.SetSQL("UPDATE Kasi SET Komentar = 'mine' WHERE LogNo = 60");
    // Given up after the first conflict, after one pause.
    auto start = Clock::now();
    try {
        TryExecQuery(q, 150, 1, true);
        FAIL() << "no conflict";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.HasCode(isc_code_update_conflict)) << e.what();
    }
    EXPECT_GE(MsSince(start), 150);

    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.Commit();
    });
    TryExecQuery(q, 50, 400, true); // up to 20 s for the holder to commit
    release.join();
    EXPECT_EQ(q.RowsAffected(), 1);
    tr.CommitRetaining();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Kasi WHERE LogNo = 60 AND Komentar = 'mine'"), 1);

    // Any other error is logged with the statement and passed on at once.
    q.SetSQL("UPDATE Kasi SET NoSuchColumn = 1");
    start = Clock::now();
    EXPECT_THROW(TryExecQuery(q, kLongPauseMs, 5, true), EIBError);
    EXPECT_LT(MsSince(start), kNoPauseMs) << "a statement error was tried again";
    EXPECT_NE(LogText().find("UPDATE Kasi SET NoSuchColumn = 1"), std::string::npos);
}

TEST_F(DatabaseRoutines, CheckECRsInDBTellsTheMissingOnesAndItsOwnFailure) {
    Exec("UPDATE OR INSERT INTO Kasi (LogNo, ID) VALUES (1, 1001)");
    Exec("DELETE FROM Kasi WHERE LogNo = 2");
    TEcrSet wanted, missing;
    wanted.Include(1);
    wanted.Include(2);
    ASSERT_TRUE(CheckECRsInDB(db, wanted, missing));
    TEcrSet expected;
    expected.Include(2);
    EXPECT_EQ(missing, expected);

    db.Close();
    EXPECT_FALSE(CheckECRsInDB(db, wanted, missing));
    EXPECT_TRUE(missing.Empty());
    EXPECT_NE(LogText().find("EXCEPTION in CheckECRsInDB: "), std::string::npos);
}

TEST_F(DatabaseRoutines, ServerClock) {
    std::optional<TDateTime> now = ServerNow(db);
    ASSERT_TRUE(now);
    EXPECT_LT(std::fabs(*now - Now()) * 86400.0, 5.0);
    std::optional<TDateTime> in = ServerNowIn(tr);
    ASSERT_TRUE(in);
    EXPECT_LT(std::fabs(*in - Now()) * 86400.0, 5.0);
    TIBTransaction idle(db);
    EXPECT_TRUE(ServerNowIn(idle)); // not active: the local clock
    db.Close();
    EXPECT_TRUE(ServerNow(db)); // not connected: the local clock
}

TEST_F(DatabaseRoutines, FieldAsInt64) {
    TIBSQL q(tr);
    q.SetSQL("SELECT CAST(9000000000001 AS BIGINT), CAST(3004 AS INTEGER), CAST('77' AS VARCHAR(5)), "
             "CAST('abc' AS VARCHAR(5)), CAST(12.5 AS NUMERIC(15,2)), CAST(NULL AS BIGINT) FROM RDB$DATABASE");
    q.ExecQuery();
    std::vector<std::int64_t> got;
    for (std::size_t i = 0; i < q.FieldCount(); ++i) got.push_back(FieldAsInt64(q.Fields(i)));
    EXPECT_EQ(got, (std::vector<std::int64_t>{9000000000001LL, 3004, 77, 0, 0, 0}));
}

TEST_F(DatabaseRoutines, EventLinesWriteNullsAndTheSubscriber) {
    TDBLogQuery events(db);
    AddEventLine(events, 55, 4001, 12, 1, 0, std::nullopt, *Currency::Parse("7.5"), 0);
    AddEventLine(events, 56, 4001, 3, 1, 1234, 9, *Currency::Parse("-1.25"), 123403);
    TIBSQL q(tr);
    q.SetSQL("SELECT DocSrvID, AccID, AccMemID, CardID, Suma, ErrCode, DocType, EcrID, TransID, Data "
             "FROM EventCard WHERE DocSrvID IN (55, 56) ORDER BY DocSrvID");
    q.ExecQuery();
    ASSERT_FALSE(q.Eof());
    EXPECT_TRUE(q.FieldByName("AccID").IsNull());
    EXPECT_TRUE(q.FieldByName("CardID").IsNull());
    EXPECT_EQ(q.FieldByName("Suma").AsCurrency(), *Currency::Parse("7.5"));
    EXPECT_EQ(q.FieldByName("ErrCode").AsInteger(), 12);
    std::int64_t first = q.FieldByName("TransID").AsInt64();
    EXPECT_FALSE(q.FieldByName("Data").IsNull());
    ASSERT_TRUE(q.Next());
    EXPECT_EQ(q.FieldByName("AccID").AsInt64(), 1234);
    EXPECT_EQ(q.FieldByName("AccMemID").AsInteger(), 3);
    EXPECT_EQ(q.FieldByName("CardID").AsInteger(), 9);
    EXPECT_EQ(q.FieldByName("TransID").AsInt64(), first + 1);
    q.Close();

    db.Close();
    AddEventLine(events, 57, 1, 1, 1, 1, 1, Currency(), 100); // never raises
    EXPECT_NE(LogText().find("EXCEPTION in function AddEventLine\r\nException:"), std::string::npos);
}

} // namespace
