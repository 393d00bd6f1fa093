// orderprinter's settings record: its layout in the store and its defaults
// with the installation's login.
#include "orderprinter/OPrnSettings.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

TEST(OPrnSettings, FieldsSitWhereTheRecordKeepsThem) {
    struct Case {
        const char* field;
        std::size_t offset, size;
    };
    const Case cases[] = {
        {"ServerHost", offsetof(TOPrnSettings, ServerHost), 256},
        {"ServerPort", offsetof(TOPrnSettings, ServerPort), 2},
        {"DbUserName", offsetof(TOPrnSettings, DbUserName), 256},
        {"DbPassword", offsetof(TOPrnSettings, DbPassword), 256},
        {"DbRole", offsetof(TOPrnSettings, DbRole), 256},
        {"SetPassword", offsetof(TOPrnSettings, SetPassword), 256},
        {"AdminPassword", offsetof(TOPrnSettings, AdminPassword), 256},
        {"Departments", offsetof(TOPrnSettings, Departments), 13},
        {"MonitoredEcrs", offsetof(TOPrnSettings, MonitoredEcrs), 13},
        {"PrintOrders", offsetof(TOPrnSettings, PrintOrders), 1},
        {"PrintBills", offsetof(TOPrnSettings, PrintBills), 1},
        {"PrintCode", offsetof(TOPrnSettings, PrintCode), 1},
        {"QtyDoubleWidth", offsetof(TOPrnSettings, QtyDoubleWidth), 1},
    };
    const std::size_t expected[] = {0, 256, 258, 514, 770, 1026, 1282, 1538, 1551, 1564, 1565, 1566, 1567};
    std::size_t next = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].offset, expected[i]) << cases[i].field;
        EXPECT_EQ(cases[i].offset, next) << cases[i].field;
        next = cases[i].offset + cases[i].size;
    }
    EXPECT_EQ(next, 1568u);
}

TEST(OPrnSettings, ANewStoreStartsWithTheDefaultsAndTheInstallationsLogin) {
    TTempDir dir;
    WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\nDefaultPassword=s3cret\n");
    TOPrnConfig config(dir.File("orderprinter"));
    ASSERT_TRUE(config.Store.Opened());
    const TOPrnSettings& r = config.Record;
    EXPECT_EQ(r.ServerHost.Get(), "127.0.0.1");
    EXPECT_EQ(r.ServerPort, 4999);
    EXPECT_EQ(r.DbUserName.Get(), "SYSDBA");
    EXPECT_EQ(r.DbPassword.Get(), "s3cret");
    EXPECT_EQ(r.DbRole.Get(), "");
    EXPECT_EQ(r.SetPassword.Get(), "");
    EXPECT_EQ(r.AdminPassword.Get(), "");
    EXPECT_TRUE(r.Departments.Empty());
    EXPECT_TRUE(r.MonitoredEcrs.Empty());
    EXPECT_EQ(r.PrintOrders, 1);
    EXPECT_EQ(r.PrintBills, 0);
    EXPECT_EQ(r.PrintCode, 0);
    EXPECT_EQ(r.QtyDoubleWidth, 1);
    EXPECT_EQ(config.Store.FileName(), dir.File("orderprinter.STG"));
}

} // namespace
