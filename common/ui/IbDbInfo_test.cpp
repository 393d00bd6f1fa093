#include "common/ui/IbDbInfo.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <QDir>
#include <QLineEdit>
#include <QStatusBar>
#include <gtest/gtest.h>

namespace {

TEST(IbDbInfo, ConnectedServiceShowsEverythingTheServerReports) {
    TTestDatabase db;
    TIBDatabase service;
    db.Connect(service);
    TfmIBDBInfo form;
    form.SetDatabase(service);
    form.show();
    EXPECT_EQ(form.StatusBar->currentMessage(), "Connected to Database");
    EXPECT_EQ(form.Server(), "LocalHost");
    EXPECT_EQ(form.Protocol(), "Local");
    EXPECT_EQ(form.DataBaseName(), db.Path());
    EXPECT_EQ(form.eUser->text().toStdString(), TestServer().User);
    EXPECT_EQ(form.ePW->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.SQLDialect(), 3);
    EXPECT_FALSE(form.ForcedWrites()); // test databases are made without forced writes
    EXPECT_EQ(form.eFW->text(), "OFF");
    EXPECT_GE(form.SweepInterval(), 0);
    EXPECT_EQ(form.FullDBPath(), db.ConnectString());
    QDir().mkpath(QString::fromStdString(BuildDir() + "/renders"));
    form.grab().save(QString::fromStdString(BuildDir() + "/renders/TfmIBDBInfo.png"));
}

TEST(IbDbInfo, StoppedServiceWithReachableDatabaseReadsDisconnected) {
    TTestDatabase db;
    TIBDatabase service;
    db.Connect(service);
    service.Close();
    TfmIBDBInfo form;
    form.SetDatabase(service);
    form.show();
    EXPECT_EQ(form.StatusBar->currentMessage(), "Disconnected from Database");
    EXPECT_EQ(form.SQLDialect(), 3);
}

TEST(IbDbInfo, UnreachableDatabaseFillsOnlyWhatTheConnectStringTells) {
    TIBDatabase service;
    service.DatabaseName = "LocalHost:/nonexistent/folder/missing.fdb";
    service.Params.SetValue("user_name", "SYSDBA");
    service.Params.SetValue("password", "secret");
    service.Params.SetValue("sql_role_name", "cashier");
    TfmIBDBInfo form;
    form.SetDatabase(service);
    form.show();
    EXPECT_EQ(form.StatusBar->currentMessage(), "Unavailable Database");
    EXPECT_EQ(form.DataBaseName(), "/nonexistent/folder/missing.fdb");
    EXPECT_EQ(form.eRole->text(), "CASHIER");
    EXPECT_EQ(form.Password(), "secret");
    EXPECT_EQ(form.ePW->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form.eSQLD->text().isEmpty());
    EXPECT_EQ(form.SweepInterval(), -1);
}

} // namespace
