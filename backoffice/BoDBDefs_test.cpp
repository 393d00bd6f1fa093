#include "backoffice/BoDBDefs.h"

#include "backoffice/BoMsg.h"

#include "common/LogInDialog.h"
#include "common/MerovoMsg.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace backoffice;

TEST(BoDBDefs, ConnectionStringsOfTheFourProtocolsSplitAndBuild) {
    struct Case {
        const char* connect;
        TIbProtocol protocol;
        const char* server;
        const char* path;
        const char* built; // BuildDatabaseName of the parts; nullptr: the string itself
    } cases[] = {
        {"srv:/data/merovo.fdb", pkTCP, "srv", "/data/merovo.fdb", nullptr},
        {"srv:C:\\MEROVO\\MEROVO.GDB", pkTCP, "srv", "C:\\MEROVO\\MEROVO.GDB", nullptr},
        {"127.0.0.1/3051:/data/x.fdb", pkTCP, "127.0.0.1/3051", "/data/x.fdb", nullptr},
        {"C:\\MEROVO\\MEROVO.GDB", pkLocal, "", "C:\\MEROVO\\MEROVO.GDB", "LocalHost:C:\\MEROVO\\MEROVO.GDB"},
        {"/var/lib/merovo/MEROVO.FDB", pkLocal, "", "/var/lib/merovo/MEROVO.FDB", "LocalHost:/var/lib/merovo/MEROVO.FDB"},
        {"LocalHost:/var/lib/merovo/MEROVO.FDB", pkLocal, "", "/var/lib/merovo/MEROVO.FDB", nullptr},
        {"\\\\srv\\C:\\MEROVO\\MEROVO.GDB", pkNetBEUI, "srv", "C:\\MEROVO\\MEROVO.GDB", nullptr},
        {"srv@C:\\MEROVO\\MEROVO.GDB", pkSPX, "srv", "C:\\MEROVO\\MEROVO.GDB", nullptr},
        {"  srv:/x.fdb \r\n", pkTCP, "srv", "/x.fdb", "srv:/x.fdb"},
    };
    for (const Case& c : cases) {
        std::string server, path;
        TIbProtocol protocol = pkSPX;
        SplitDatabaseName(c.connect, server, protocol, path);
        EXPECT_EQ(protocol, c.protocol) << c.connect;
        EXPECT_EQ(server, c.server) << c.connect;
        EXPECT_EQ(path, c.path) << c.connect;
        EXPECT_EQ(BuildDatabaseName(server, path, protocol), c.built ? c.built : c.connect) << c.connect;
    }
    std::string server, path;
    TIbProtocol protocol = pkLocal;
    for (const char* bad : {"MEROVO.GDB", "", "relative/path.fdb"}) {
        try {
            SplitDatabaseName(bad, server, protocol, path);
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Unknown protocol");
        }
    }
    SplitDatabaseName(std::string(300, 's') + ":" + std::string(300, 'p'), server, protocol, path);
    EXPECT_EQ(server.size(), 255u);
    EXPECT_EQ(path.size(), 255u);
    // Setting a database up for a protocol of none of the four says so apart.
    TIBDatabase db;
    try {
        SetupDatabase(db, "srv", "/x", 3, false, 4, "", "pw", "ANNA");
        ADD_FAILURE() << "protocol 4";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Unknown protocol!");
    }
}

TEST(BoDBDefs, FilesBesideTheDatabaseKeepTheServersDelimiter) {
    struct Case {
        const char* connect;
        const char* periods;    // DatabaseSubfolder "Periods"
        const char* side;       // SideDatabaseName
        TServiceProtocol service;
    } cases[] = {
        {"LocalHost:/var/db/MEROVO.FDB", "/var/db/Periods", "LocalHost:/var/db/MEROVOPer.FDB", TServiceProtocol::Local},
        {"srv:C:\\MEROVO\\MEROVO.GDB", "C:\\MEROVO\\Periods", "srv:C:\\MEROVO\\MEROVOPer.GDB", TServiceProtocol::TCP},
        {"\\\\srv\\C:\\DB\\BASE.GDB", "C:\\DB\\Periods", "\\\\srv\\C:\\DB\\BASEPer.GDB", TServiceProtocol::NamedPipe},
        {"srv@/d.b/base", "/d.b/Periods", "srv@/d.b/basePer", TServiceProtocol::SPX},
    };
    for (const Case& c : cases) {
        TIbProtocol protocol = pkLocal;
        char delimiter = 0;
        EXPECT_EQ(DatabaseSubfolder(c.connect, "Periods", protocol, delimiter), c.periods) << c.connect;
        EXPECT_EQ(SideDatabaseName(c.connect), c.side) << c.connect;
        EXPECT_EQ(ServiceProtocolOf(protocol), c.service) << c.connect;
        TIBBackupService svc;
        TIBDatabase db;
        db.DatabaseName = c.connect;
        db.Params.SetValue("user_name", "SYSDBA");
        db.Params.SetValue("password", "pw");
        const std::string path = SetupService(svc, db);
        EXPECT_EQ(svc.Protocol, c.service) << c.connect;
        EXPECT_EQ(svc.Params.Value("password"), "pw");
        EXPECT_TRUE(std::string(c.connect).ends_with(path)) << c.connect;
    }
}

TEST(BoDBDefs, ProtocolNamesReadInAnyCase) {
    struct Case {
        const char* text;
        int protocol; // -1: "Unknown protocol"
    } cases[] = {{"", 0},       {"Local", 0}, {"LOCAL", 0},  {"tcp/ip", 1}, {"TCP/IP", 1}, {"netbeui", 2},
                 {"SPX", 3},     {"Network", 1}, {"NETWORK", 1}, {"TCP", -1},   {"0", -1}};
    for (const Case& c : cases) {
        if (c.protocol < 0) {
            EXPECT_THROW(StrToProtocol(c.text), EConvertError) << c.text;
        } else {
            EXPECT_EQ(StrToProtocol(c.text), c.protocol) << c.text;
        }
    }
    for (int p = 0; p <= 3; ++p) EXPECT_EQ(StrToProtocol(ProtocolToStr(p)), p);
    EXPECT_EQ(ProtocolToStr(1), "TCP/IP");
    EXPECT_THROW(ProtocolToStr(4), EConvertError);
    EXPECT_THROW(ProtocolToStr(-1), EConvertError);
}

TEST(BoDBDefs, TheDatabaseSectionIsReadWithItsDefaultsAndWrittenBack) {
    TTempDir dir;
    struct Case {
        const char* ini;
        const char* server;
        const char* path;
        TIbProtocol protocol;
    } cases[] = {
        {"", "", "/default.fdb", pkLocal},
        {"[Other]\nServerName=x\n", "", "/default.fdb", pkLocal},
        {"[Database]\nServerName=srv\nDatabaseName=/d.fdb\nProtocol=tcp/ip\n", "srv", "/d.fdb", pkTCP},
        {"[Database]\nProtocol=Network\n", "", "/default.fdb", pkTCP},
        {"[Database]\nProtocol=IPX\n", "", "/default.fdb", pkLocal},
        {"[Database]\nProtocol=spx\n", "", "/default.fdb", pkSPX},
    };
    for (const Case& c : cases) {
        WriteFileBytes(dir.File("MEROVO.INI"), c.ini);
        TIniFile ini(dir.File("MEROVO.INI"));
        std::string server = "?", path = "?";
        TIbProtocol protocol = pkSPX;
        ReadDBSettings(ini, server, "/default.fdb", protocol, path);
        EXPECT_EQ(server, c.server) << c.ini;
        EXPECT_EQ(path, c.path) << c.ini;
        EXPECT_EQ(protocol, c.protocol) << c.ini;
    }
    TIniFile ini(dir.File("MEROVO.INI"));
    const TDBPlace netBeui{"srv", "C:\\MEROVO\\MEROVO.GDB", pkNetBEUI};
    ASSERT_TRUE(WriteDBSettings(ini, {}, netBeui));
    EXPECT_NE(ReadFileBytes(dir.File("MEROVO.INI")).find("Protocol=NetBEUI"), std::string::npos);
    ASSERT_TRUE(WriteDBSettings(ini, netBeui, {"srv", "C:\\MEROVO\\MEROVO.GDB", 9}));
    EXPECT_NE(ReadFileBytes(dir.File("MEROVO.INI")).find("Protocol=Local"), std::string::npos);
    TIniFile again(dir.File("MEROVO.INI"));
    std::string server, path;
    TIbProtocol protocol = pkSPX;
    ReadDBSettings(again, server, "/default.fdb", protocol, path);
    EXPECT_EQ(server, "srv");
    EXPECT_EQ(path, "C:\\MEROVO\\MEROVO.GDB");
    EXPECT_EQ(protocol, pkLocal);
}

// MEROVO.INI is shared with the services and other workstations: a save
// writes only what changed, in the file as it is at the save.
TEST(BoDBDefs, TheSharedFileKeepsWhatTheProgramDidNotChange) {
    TTempDir dir;
    const std::string shared = "[Database]\nServerName=db.shop\nProtocol=Network\nDatabaseName=/d/MEROVO.FDB\n"
                               "DefaultUser=SYSDBA\n";
    struct Case {
        const char* name;
        const char* server;
        const char* path;
        int protocol;
        const char* after; // the file after the save
    } cases[] = {
        {"nothing changed", "db.shop", "/d/MEROVO.FDB", pkTCP, nullptr},
        {"another server", "db2.shop", "/d/MEROVO.FDB", pkTCP,
         "[Database]\nServerName=db2.shop\nProtocol=Network\nDatabaseName=/d/MEROVO.FDB\nDefaultUser=SYSDBA\n"},
        {"another protocol", "db.shop", "/d/MEROVO.FDB", pkLocal,
         "[Database]\nServerName=db.shop\nProtocol=Local\nDatabaseName=/d/MEROVO.FDB\nDefaultUser=SYSDBA\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.File("MEROVO.INI"), shared);
        TIniFile ini(dir.File("MEROVO.INI"));
        std::string server, path;
        TIbProtocol protocol = pkLocal;
        ReadDBSettings(ini, server, "/default.fdb", protocol, path);
        // Another program changes the file meanwhile: its change stays.
        WriteFileBytes(dir.File("MEROVO.INI"), shared + "ConnectTimeout=7\n");
        ASSERT_TRUE(WriteDBSettings(ini, {server, path, protocol}, {c.server, c.path, c.protocol}));
        EXPECT_EQ(ReadFileBytes(dir.File("MEROVO.INI")),
                  (c.after ? std::string(c.after) : shared) + "ConnectTimeout=7\n");
    }
}

TEST(BoDBDefs, SetupDatabaseBuildsTheStringAndTakesTheLoginTheDialogReturns) {
    TIBDatabase db;
    ASSERT_TRUE(SetupDatabase(db, "srv", "/x.fdb", 3, false, pkSPX, "", "pw", "ANNA"));
    EXPECT_EQ(db.DatabaseName, "srv@/x.fdb");
    EXPECT_EQ(db.Params.Value("user_name"), "ANNA");
    EXPECT_FALSE(db.Params.Has("sql_role_name"));

    std::string shownUser;
    SetLogInDialogHandler([&](TLogInPrompt& p) {
        shownUser = p.UserName;
        p.Password = "typed";
        p.Role = "cashier";
        return true;
    });
    ASSERT_TRUE(SetupDatabase(db, "", "/x.fdb", 3, true, pkLocal, "", "old", "anna"));
    EXPECT_EQ(shownUser, "ANNA");
    EXPECT_EQ(db.DatabaseName, "LocalHost:/x.fdb");
    EXPECT_EQ(db.Params.Value("password"), "typed");
    EXPECT_EQ(db.Params.Value("sql_role_name"), "CASHIER");

    SetLogInDialogHandler([](TLogInPrompt&) { return false; });
    EXPECT_FALSE(SetupDatabase(db, "srv", "/x.fdb", 3, true, pkTCP, "R", "pw", "ANNA"));
    EXPECT_EQ(db.DatabaseName, "srv:/x.fdb");
    EXPECT_EQ(db.Params.Count(), 0u);
    SetLogInDialogHandler(nullptr);
}

// The test database with a scratch table of numbers.
class BoDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        SharedTestDatabase().Connect(db);
        SetApplicationTitle("backoffice 3.0.0.7");
    }

    TRecordingMessageBoxSink boxes;
    TIBDatabase db;
};

TEST_F(BoDatabase, FirstFreeNumberIsTheSmallestTheColumnLacks) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    db.ExecuteImmediate(tr, "RECREATE TABLE Numbers (N BIGINT)");
    tr.CommitRetaining();
    struct Case {
        std::vector<int> values;
        int lowest;
        int free;
    } cases[] = {{{1, 2, 3, 5}, 1, 4}, {{1, 2, 3, 5}, 2, 4}, {{1, 2, 3, 5}, 6, 6},
                 {{}, 7, 7},           {{3, 3, 4}, 3, 5},     {{1, 2, 3, 5}, 0, 0}};
    for (const Case& c : cases) {
        db.ExecuteImmediate(tr, "DELETE FROM Numbers");
        for (int v : c.values) db.ExecuteImmediate(tr, "INSERT INTO Numbers VALUES (" + std::to_string(v) + ")");
        EXPECT_EQ(FirstFreeNumber(tr, "Numbers", "N", c.lowest), c.free) << c.lowest;
    }
}

TEST_F(BoDatabase, TheVersionIsMinusOneWithoutItsRowAndShowsInAMessage) {
    EXPECT_EQ(GetDBVersion(db, "backoffice"), 3008);
    EXPECT_EQ(GetDBVersion(db, "BackOffice"), 3008);
    EXPECT_EQ(GetDBVersion(db, "nobody"), -1);

    ShowDBVersion(db, "backoffice");
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Версията на базата данни за backoffice е: 3008, SQL диалект 3");
    EXPECT_EQ(boxes.Boxes[0].Caption, "backoffice 3.0.0.7");
    EXPECT_EQ(boxes.Boxes[0].Flags & MB_ICONMASK, MB_ICONINFORMATION);

    db.Close();
    EXPECT_EQ(GetDBVersion(db, "backoffice"), -1);
    ShowDBVersion(db, "backoffice");
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[1].Text, "Няма връзка с база данни:\r\n" + SharedTestDatabase().ConnectString() +
                                       "\r\nПроверете настройките в \"Системни Функции\" - \"База данни\" - \"Конфигуриране\" и натиснете OK, за да се свържете.");
    EXPECT_EQ(boxes.Boxes[1].Flags & MB_ICONMASK, MB_ICONERROR);
}

TEST_F(BoDatabase, TheServersTimeOrTheComputersClock) {
    const TDateTime server = GetServerTime(db);
    EXPECT_LT(std::fabs(server - Now()), 1.0 / 24); // the same machine's clock, in any time zone setting
    db.Close();
    const TDateTime before = Now();
    const TDateTime local = GetServerTime(db);
    EXPECT_GE(local, before);
}

TEST_F(BoDatabase, FormsSayWhenTheyHaveNoDatabaseAndAskBeforeLosingChanges) {
    EXPECT_TRUE(CheckConnected(db));
    EXPECT_TRUE(boxes.Boxes.empty());
    db.Close();
    EXPECT_FALSE(CheckConnected(db));
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Няма връзка с база данни:\r\n" + SharedTestDatabase().ConnectString() +
                                       "\r\nПроверете настройките в \"Системни Функции\" - \"База данни\" - \"Конфигуриране\" и натиснете OK, за да се свържете.");
    boxes.QueueAnswer(IDCANCEL);
    EXPECT_FALSE(ConfirmLoseChanges());
    boxes.QueueAnswer(IDYES);
    EXPECT_TRUE(ConfirmLoseChanges());
    EXPECT_EQ(boxes.Boxes[1].Text, "Направените промени ще бъдат загубени!");
    EXPECT_EQ(boxes.Boxes[1].Buttons, MBB_YES | MBB_CANCEL);
    EXPECT_TRUE(boxes.Boxes[1].Flags & MB_DEFBUTTON2) << "Cancel is the default";
    EXPECT_EQ(boxes.Boxes[1].Flags & MB_ICONMASK, MB_ICONWARNING);
}

TEST(BoFields, IntegersAndAmountsOfFields) {
    TDataSet ds;
    ds.AddFieldDef("Big", TIBFieldType::BigInt);
    ds.AddFieldDef("Text", TIBFieldType::VarChar, 20);
    ds.AddFieldDef("Amount", TIBFieldType::BigInt, 0, -2);
    ds.AddFieldDef("Rate", TIBFieldType::Double);
    ds.Open();
    ds.Append();
    ds.FieldByName("Big").SetAsInt64(9007199254740993LL); // beyond a double's exactness
    ds.FieldByName("Text").SetAsString("45");
    ds.FieldByName("Amount").SetAsString("1.005");
    ds.FieldByName("Rate").SetAsFloat(0.125);
    ds.Post();
    EXPECT_EQ(FieldAsInt64(ds.FieldByName("Big")), 9007199254740993LL);
    EXPECT_EQ(FieldAsInt64(ds.FieldByName("Text")), 45);
    std::string text;
    AmountText(ds.FieldByName("Amount"), text);
    EXPECT_EQ(text, "1.01");
    AmountText(ds.FieldByName("Rate"), text);
    EXPECT_EQ(text, "0.13");
    ds.Edit();
    ds.FieldByName("Text").SetAsString("x1");
    ds.FieldByName("Amount").Clear();
    ds.Post();
    EXPECT_EQ(FieldAsInt64(ds.FieldByName("Text")), 0);
    AmountText(ds.FieldByName("Amount"), text);
    EXPECT_EQ(text, "");
}

} // namespace
