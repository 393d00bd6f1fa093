// The Importer program itself in batch mode, as a scheduler starts it: the
// exit code tells success from failure, and a run never waits for anyone,
// whether the login is refused or the database server does not answer.
#include "common/CodeStru.h"
#include "importer/ImpSettings.h"
#include "importer/testing/ItemTables.h"
#include "tests/support/ChildProgram.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

class Program : public TItemTablesTest {
protected:
    void WriteIni(const std::string& server, const std::string& protocol,
                  const std::string& password) {
        WriteFileBytes(dir.File("MEROVO.INI"),
                       "[Database]\nServerName=" + server + "\nProtocol=" + protocol +
                           "\nDatabaseName=" + SharedTestDatabase().Path() + "\nDefaultUser=" +
                           TestServer().User + "\nDefaultPassword=" + password + "\n");
    }
    void SetUp() override {
        TItemTablesTest::SetUp();
        WriteIni("LOCALHOST", "Local", TestServer().Password);
    }
    // The exit code of a run with these arguments; -1 when it did not end
    // within the bound.
    int Run(const std::vector<std::string>& args) {
        TChildProgram program(IMPORTER_PROGRAM, dir.Path(), args);
        return program.Wait(60000);
    }
    std::string Log() { return ReadFileBytes(dir.File("Importer.log")); }
};

TEST_F(Program, ABatchImportEndsWithZeroAndAFailedOneWithOne) {
    const std::string file = File("items.txt", ";1;;A;1;1;1;1;0;0;\n;2;;B;1;1;1;1;0;0;\n");
    EXPECT_EQ(Run({"IMPORT", "FORMAT:FmtTEXT", "FILENAME:" + file}), 0);
    EXPECT_EQ(Codes(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(Run({"IMPORT", "FORMAT:FmtDBF", "FILENAME:" + dir.File("NONE.DBF")}), 1);
    EXPECT_NE(Log().find("DoExport EXCEPTION:\r\n"), std::string::npos) << Log();
    EXPECT_FALSE(FileExists(dir.File("NONE.DBF")));
    EXPECT_EQ(Run({"EXPORT", "FORMAT:FmtXYZ"}), 1);
    EXPECT_NE(Log().find("DoExport EXCEPTION:\r\nНяма такъв експортен формат !\r\nFmtXYZ"),
              std::string::npos);
    EXPECT_EQ(Codes(), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(Program, ARefusedLoginOrAStoppedServerEndsTheRunWithOne) {
    PutItem(1);
    const std::string file = File("items.txt", ";2;;A;1;\r\n");
    WriteIni("LOCALHOST", "Local", "not-the-password");
    EXPECT_EQ(Run({"IMPORT", "FILENAME:" + file}), 1);
    EXPECT_NE(Log().find("335544472"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("not-the-password"), std::string::npos);
    // A port on this machine where no database server listens.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const std::string port = std::to_string(probe.serverPort());
    probe.close();
    WriteIni("127.0.0.1/" + port, "TCP/IP", TestServer().Password);
    EXPECT_EQ(Run({"IMPORT", "FILENAME:" + file}), 1);
    EXPECT_NE(Log().find("Няма връзка с база данни:\r\n127.0.0.1/" + port), std::string::npos)
        << Log();
    EXPECT_EQ(Codes(), std::vector<std::int64_t>{1});
}

TEST_F(Program, ABatchRunWhileAnotherCopyRunsFailsAndSaysSo) {
    // Another copy holds the settings store, as the window of one would.
    TLoginSettings record{};
    TCodeStru held(dir.File("Importer.STG"), &record, sizeof record);
    ASSERT_TRUE(held.Opened());
    EXPECT_EQ(Run({"IMPORT", "FILENAME:" + File("i.txt", ";1;;A;1;\r\n")}), 1);
    EXPECT_NE(Log().find("another copy"), std::string::npos) << Log();
    EXPECT_TRUE(Codes().empty());
}

} // namespace
