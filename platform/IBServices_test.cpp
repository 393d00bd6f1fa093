// The server's services against the real server: backups written and read
// by the server in a folder of the test's own, properties set and read back.
#include "platform/IBServices.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

void LoginAsSysdba(TIBService& svc) {
    svc.Params.SetValue("user_name", TestServer().User);
    svc.Params.SetValue("password", TestServer().Password);
}

void Fill(TIBDatabase& db) {
    ExecuteCommitted(db, "INSERT INTO AccTypes (TypeID, AccName, Saldo) VALUES (1, 'Служители', 10.50)");
    ExecuteCommitted(db, "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 300) DO BEGIN "
                         "INSERT INTO Accounts (AccID, AccType, Saldo) VALUES (:I, 1, :I * 1.25); "
                         "INSERT INTO Members (AccID, AccMemID, Name, AbonImage) VALUES (:I, 0, 'Титуляр ' || :I, "
                         "CAST(LPAD('', 2000, 'x') AS BLOB SUB_TYPE BINARY)); "
                         "INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, Suma, Data) VALUES "
                         "(GEN_ID(tb_Doc_Id, 1), 1, :I, 0, 2.5, DATEADD(:I MINUTE TO TIMESTAMP '2024-03-01 10:00:00')); "
                         "I = I + 1; END END");
    ExecuteCommitted(db, "INSERT INTO TBPeriods (PerId, FromDateTime, ToDateTime, PerFile) VALUES "
                         "(1, '2000-01-01', '2024-01-01 12:00:00', '/x/Per.gbk')");
}

std::vector<std::string> Backup(const std::string& dbPath, const std::string& file) {
    TIBBackupService svc;
    LoginAsSysdba(svc);
    svc.DatabaseName = dbPath;
    svc.BackupFile = file;
    svc.Options = TIBBackupService::boIgnoreLimbo | TIBBackupService::boNonTransportable;
    std::vector<std::string> lines;
    svc.Execute([&](const std::string& line) { lines.push_back(line); });
    return lines;
}

void Restore(const std::string& file, const std::string& dbPath, unsigned options = TIBRestoreService::roNoShadow) {
    TIBRestoreService svc;
    LoginAsSysdba(svc);
    svc.BackupFile = file;
    svc.DatabaseName = dbPath;
    svc.Options = options;
    svc.Execute(nullptr);
}

// What the service raised, "" when it succeeded.
template <typename F> std::string Failure(F run) {
    try {
        run();
    } catch (const EIBError& e) {
        return e.what();
    }
    return {};
}

TEST(IBServices, ABackupRestoredIntoANewDatabaseHoldsEveryTableAsItWas) {
    TServerTempDir dir;
    TTestDatabase source(dir.File("source.fdb"));
    TIBDatabase db;
    source.Connect(db);
    Fill(db);

    const std::string file = dir.File("source.gbk");
    std::vector<std::string> lines = Backup(source.Path(), file);
    ASSERT_GT(lines.size(), 10u);
    EXPECT_TRUE(std::filesystem::file_size(file) > 0);

    const std::string copyPath = dir.File("copy.fdb");
    Restore(file, copyPath);
    TIBDatabase copy;
    copy.DatabaseName = "LocalHost:" + copyPath;
    copy.Params.SetValue("user_name", TestServer().User);
    copy.Params.SetValue("password", TestServer().Password);
    copy.Open();
    const std::vector<std::string> tables = UserTables(db);
    ASSERT_EQ(UserTables(copy), tables);
    for (const std::string& table : tables) EXPECT_EQ(TableRows(copy, table), TableRows(db, table)) << table;
    EXPECT_EQ(TableRows(copy, "Accounts").size(), 300u);
    copy.DropDatabase();
}

TEST(IBServices, AFailureAfterTheStartIsRaisedWithTheServersText) {
    TServerTempDir dir;
    TTestDatabase source(dir.File("source.fdb"));
    TIBDatabase db;
    source.Connect(db);
    Fill(db);
    const std::string good = dir.File("good.gbk");
    Backup(source.Path(), good);
    // The file cut in the middle of the data.
    const std::string bytes = ReadFileBytes(good);
    const std::string cut = dir.File("cut.gbk");
    WriteFileBytes(cut, bytes.substr(0, bytes.size() / 2));

    struct TCase {
        const char* Name;
        std::function<void()> Run;
        const char* Text; // part of the message
    } cases[] = {
        {"backup into a full disk", [&] { Backup(source.Path(), "/dev/full"); }, "space"},
        {"backup of no database", [&] { Backup(dir.File("none.fdb"), dir.File("none.gbk")); }, "none.fdb"},
        {"restore of no file", [&] { Restore(dir.File("missing.gbk"), dir.File("r1.fdb")); }, "missing.gbk"},
        {"restore of a cut file", [&] { Restore(cut, dir.File("r2.fdb")); }, "did not finish"},
    };
    for (const TCase& c : cases) {
        const std::string message = Failure(c.Run);
        EXPECT_NE(message.find(c.Text), std::string::npos) << c.Name << ": " << message;
    }
    DropTestDatabaseFile(dir.File("r2.fdb"));
}

TEST(IBServices, TheServiceManagerIsReachedByLocalAndTcpOnly) {
    TIBBackupService svc;
    LoginAsSysdba(svc);
    svc.Protocol = TServiceProtocol::TCP;
    svc.ServerName = "127.0.0.1";
    EXPECT_EQ(svc.ServiceManagerName(), "127.0.0.1:service_mgr");
    svc.Attach();
    EXPECT_TRUE(svc.Active());
    svc.Detach();
    for (TServiceProtocol p : {TServiceProtocol::NamedPipe, TServiceProtocol::SPX}) {
        svc.Protocol = p;
        EXPECT_EQ(Failure([&] { svc.Attach(); }), "Unknown protocol");
    }
    svc.Protocol = TServiceProtocol::Local;
    svc.Params.SetValue("password", "not-the-password");
    try {
        svc.Attach();
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.HasCode(isc_code_login)) << e.what();
    }
}

TEST(IBServices, RunHandsEveryLineToTheCallingThreadInOrder) {
    TServerTempDir dir;
    TTestDatabase source(dir.File("source.fdb"));
    TIBDatabase db;
    source.Connect(db);
    Fill(db);
    const std::vector<std::string> direct = Backup(source.Path(), dir.File("a.gbk"));

    TIBBackupService svc;
    LoginAsSysdba(svc);
    svc.DatabaseName = source.Path();
    svc.BackupFile = dir.File("b.gbk");
    std::vector<std::string> lines;
    bool otherThread = false;
    svc.Run([&](const std::string& line) {
        otherThread = otherThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        lines.push_back(line);
    });
    EXPECT_FALSE(otherThread);
    ASSERT_EQ(lines.size(), direct.size());
    EXPECT_EQ(lines.front(), direct.front());
    EXPECT_NE(lines.back().find("closing file"), std::string::npos) << lines.back();

    svc.BackupFile = "/dev/full";
    EXPECT_NE(Failure([&] { svc.Run(nullptr); }), "");
}

TEST(IBServices, ForcedWritesAndTheSweepIntervalAreSetAndReadBack) {
    TTestDatabase target;
    TIBDatabase db;
    target.Connect(db);
    TIBConfigService cfg;
    LoginAsSysdba(cfg);
    cfg.DatabaseName = target.Path();
    for (bool on : {true, false}) {
        cfg.SetForcedWrites(on);
        db.Close();
        db.Open();
        EXPECT_EQ(db.ForcedWrites(), on);
    }
    for (int interval : {0, 12345}) {
        cfg.SetSweepInterval(interval);
        EXPECT_EQ(db.SweepInterval(), interval);
    }
    EXPECT_NE(Failure([&] { cfg.SetSweepInterval(-1); }), "");
}

} // namespace
