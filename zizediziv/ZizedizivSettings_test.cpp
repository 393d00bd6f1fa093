// Zizediziv's settings record: its layout in the store, its defaults with
// the installation's login, and the store as the single-instance lock.
#include "zizediziv/ZizedizivSettings.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

namespace {

TEST(ZizedizivSettings, FieldsSitWhereTheRecordKeepsThem) {
    struct Case {
        const char* field;
        std::size_t offset, size;
    };
    const Case cases[] = {
        {"ServerHost", offsetof(TZizedizivSettings, ServerHost), sizeof(TRecordText)},
        {"ServerPort", offsetof(TZizedizivSettings, ServerPort), 2},
        {"SetPassword", offsetof(TZizedizivSettings, SetPassword), 256},
        {"AdminPassword", offsetof(TZizedizivSettings, AdminPassword), 256},
        {"Ecrs", offsetof(TZizedizivSettings, Ecrs), sizeof(TEcrSet)},
        {"Reserved", offsetof(TZizedizivSettings, Reserved), 8},
        {"DbUserName", offsetof(TZizedizivSettings, DbUserName), 256},
        {"DbPassword", offsetof(TZizedizivSettings, DbPassword), 256},
        {"DbRole", offsetof(TZizedizivSettings, DbRole), 256},
    };
    const std::size_t expected[] = {0, 256, 258, 514, 770, 783, 791, 1047, 1303};
    std::size_t next = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].offset, expected[i]) << cases[i].field;
        EXPECT_EQ(cases[i].offset, next) << cases[i].field;
        next = cases[i].offset + cases[i].size;
    }
    EXPECT_EQ(next, 1559u);
}

TEST(ZizedizivSettings, ANewStoreStartsWithTheDefaultsAndTheInstallationsLogin) {
    TTempDir dir;
    {
        TZizedizivConfig fresh(dir.File("Zizediziv"));
        ASSERT_TRUE(fresh.Store.Opened());
        EXPECT_EQ(fresh.Record.ServerHost.Get(), "127.0.0.1");
        EXPECT_EQ(fresh.Record.ServerPort, 4999);
        EXPECT_EQ(fresh.Record.DbUserName.Get(), "SYSDBA");
        EXPECT_EQ(fresh.Record.DbPassword.Get(), ""); // no built-in password
        EXPECT_TRUE(fresh.Record.Ecrs.Empty());
    }
    WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\nDefaultUser=CASHIER\nDefaultPassword=s3cret\n");
    TZizedizivConfig config(dir.File("Zizediziv"));
    EXPECT_EQ(config.Record.DbUserName.Get(), "CASHIER");
    EXPECT_EQ(config.Record.DbPassword.Get(), "s3cret");
}

TEST(ZizedizivSettings, TheStoreIsTheSingleInstanceLock) {
    TTempDir dir;
    WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\nDefaultPassword=s3cret\n");
    auto first = std::make_unique<TZizedizivConfig>(dir.File("Zizediziv"));
    ASSERT_TRUE(first->Store.Opened());
    first->Record.DbPassword.Set("typed");
    first->Record.Ecrs.Include(7);
    ASSERT_TRUE(first->Store.Save());
    TZizedizivConfig second(dir.File("Zizediziv"));
    EXPECT_FALSE(second.Store.Opened());
    first.reset();
    TZizedizivConfig third(dir.File("Zizediziv"));
    ASSERT_TRUE(third.Store.Opened());
    EXPECT_EQ(third.Record.DbPassword.Get(), "typed");
    EXPECT_TRUE(third.Record.Ecrs.Contains(7));
}

} // namespace
