// The main window's lifecycle without widgets, against the real server: the
// connection with its login loop and version check, the triggers of a run
// (database event, timer, export now), start and stop.
#include "accountingfeed/AccountingFeed.h"

#include "accountingfeed/testing/SalesFixture.h"
#include "common/LogFile.h"
#include "common/LogInDialog.h"
#include "common/MerovoMsg.h"
#include "platform/CodePage.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WaitFor.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class Feed : public ::testing::Test {
protected:
    void SetUp() override {
        SetFormatSettings("dd.mm.yy");
        ProgramLog().SetModulePath(dir.File("accountingfeed"));
        OpenLog();
        database.Connect(db);
        PostSampleSales(db);
        Configure(TestServer().Password, "FileName=" + dir.File("SALES.TXT") + "\nECRs=3\n");
    }
    void TearDown() override {
        SetLogInDialogHandler(nullptr);
        CloseLog();
    }
    void Configure(const std::string& password, const std::string& feedLines,
                   const TTestDatabase* other = nullptr) {
        WriteFileBytes(dir.File("MEROVO.INI"),
                       "[Database]\nServerName=LOCALHOST\nProtocol=Local\nDatabaseName=" +
                           (other ? other : &database)->Path() +
                           "\nDefaultUser=SYSDBA\nDefaultPassword=" + password + "\n");
        WriteFileBytes(dir.File("accountingfeed.INI"), "[AccountingFeed]\n" + feedLines);
    }
    // The program's objects as the program body makes them.
    void Make() {
        config = std::make_unique<TFeedConfig>(dir.File("accountingfeed"));
        config->LoadRecord();
        feed = std::make_unique<TAccountingFeed>(*config, dir.File("accountingfeed"));
    }
    std::string Exported() const {
        return FileExists(dir.File("SALES.TXT")) ? ReadFileBytes(dir.File("SALES.TXT")) : "";
    }

    TTempDir dir;
    TTestDatabase database;
    TIBDatabase db;
    TRecordingMessageBoxSink boxes;
    std::unique_ptr<TFeedConfig> config;
    std::unique_ptr<TAccountingFeed> feed;
};

TEST_F(Feed, ConnectsAtStartAndExportsOnEveryNewDocument) {
    Make();
    feed->Start(false);
    ASSERT_TRUE(feed->Running()) << (boxes.Boxes.empty() ? "" : boxes.Boxes[0].Text);
    EXPECT_TRUE(feed->Events().Registered());
    EXPECT_FALSE(feed->Timer().isActive());
    for (TFeedMenuItem item :
         {TFeedMenuItem::Password, TFeedMenuItem::ExportFile, TFeedMenuItem::ExportECRs,
          TFeedMenuItem::Language, TFeedMenuItem::ExportNow})
        EXPECT_FALSE(feed->ItemEnabled(item));
    EXPECT_TRUE(feed->ItemEnabled(TFeedMenuItem::StartStop));
    EXPECT_EQ(Exported(), "") << "a connect runs nothing by itself";

    TIBDatabase poster;
    database.Connect(poster);
    PostDocument(poster, 8, 1, 5, "2026-03-16 08:00:00", {{100, "1.00", "1"}});
    EXPECT_TRUE(WaitFor([&] { return Exported().find("\r\n8;1;") != std::string::npos; }, 10000))
        << Exported();
    EXPECT_EQ(Exported().rfind("1;1;", 0), 0u) << "the documents before it come first";

    feed->CloseDatabase();
    EXPECT_FALSE(feed->Running());
    EXPECT_FALSE(feed->Events().Registered());
    EXPECT_TRUE(feed->ItemEnabled(TFeedMenuItem::ExportNow));
    EXPECT_EQ(feed->ExportObject(), nullptr);
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(Feed, OnTimeRunsEveryTimeSecondsAndATimeOfNoLengthFallsBackTo300) {
    Configure(TestServer().Password,
              "FileName=" + dir.File("SALES.TXT") + "\nECRs=3\nAction=TIMER\nTime=1\n");
    Make();
    feed->Start(false);
    ASSERT_TRUE(feed->Running());
    EXPECT_FALSE(feed->Events().Registered());
    EXPECT_EQ(feed->Timer().interval(), 1000);
    EXPECT_TRUE(WaitFor([&] { return !Exported().empty(); }, 10000));
    feed->CloseDatabase();
    EXPECT_FALSE(feed->Timer().isActive());

    feed.reset();
    config.reset();
    Configure(TestServer().Password,
              "FileName=" + dir.File("SALES.TXT") + "\nAction=TIMER\nTime=0\n");
    Make();
    feed->Start(false);
    EXPECT_EQ(feed->Timer().interval(), 300000);
    EXPECT_NE(ReadFileBytes(ProgramLog().FileName()).find("Time=0 is no interval"),
              std::string::npos);
}

TEST_F(Feed, AWrongOrUnreadableVersionShowsBothVersionsAndStaysStopped) {
    TTestDatabase bare(false);
    {
        TIBDatabase b;
        bare.Connect(b);
        TIBTransaction tr(b);
        tr.StartTransaction();
        b.ExecuteImmediate(tr, "CREATE TABLE Config (DB_Options VARCHAR(31) NOT NULL PRIMARY KEY)");
        tr.Commit();
        tr.StartTransaction();
        b.ExecuteImmediate(tr, "INSERT INTO Config VALUES ('ACC_FEED')"); // a row without a version
        tr.Commit();
    }
    struct Case {
        const char* what;
        const TTestDatabase* database;
        const char* current; // UTF-8
    } cases[] = {
        {"version 3001", nullptr, "Текуща: 3001 SQL диалект: 3\r\nНЕОБХОДИМА: 3002 SQL диалект: 3\r\nБазата данни е от по-стара версия на системата и трябва да бъде обновена: scripts/run я обновява при стартиране, а възстановяването от архив в backoffice - след възстановяването."},
        {"no version to read", &bare, "Текуща: -1 SQL диалект: 3"},
    };
    ExecuteCommitted(db, "UPDATE Config SET DB_Version = 3001 WHERE DB_Options = 'ACC_FEED'");
    for (const Case& c : cases) {
        boxes.Boxes.clear();
        Configure(TestServer().Password, "FileName=" + dir.File("SALES.TXT") + "\n", c.database);
        feed.reset();
        config.reset();
        Make();
        feed->Start(false);
        EXPECT_FALSE(feed->Connected()) << c.what;
        EXPECT_FALSE(feed->Running()) << c.what;
        ASSERT_GE(boxes.Boxes.size(), 1u) << c.what;
        EXPECT_EQ(
            boxes.Boxes[0].Text.rfind("Грешка!!!\r\nНекоректна версия на Базата Данни\r\n", 0), 0u);
        EXPECT_NE(boxes.Boxes[0].Text.find(c.current), std::string::npos) << boxes.Boxes[0].Text;
    }
}

TEST_F(Feed, ARefusedLoginIsAskedAgainAndWhatWasTypedIsKept) {
    Configure("wrong", "FileName=" + dir.File("SALES.TXT") + "\n");
    int asked = 0;
    SetLogInDialogHandler([&](TLogInPrompt& p) {
        ++asked;
        p.Password = asked == 1 ? "still wrong" : TestServer().Password;
        return true;
    });
    Make();
    feed->Start(false);
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(feed->Running());
    feed.reset();
    config.reset();
    Configure("", "FileName=" + dir.File("SALES.TXT") + "\n");
    Make();
    EXPECT_EQ(config->Record.Password.Get(), TestServer().Password) << "saved with the record";

    // Cancelled at start, the program ends.
    feed.reset();
    config.reset();
    Configure("wrong", "FileName=" + dir.File("SALES.TXT") + "\n");
    config = std::make_unique<TFeedConfig>(
        dir.File("accountingfeed")); // no record loaded: the wrong default
    feed = std::make_unique<TAccountingFeed>(*config, dir.File("accountingfeed"));
    SetLogInDialogHandler([](TLogInPrompt&) { return false; });
    QSignalSpy terminate(feed.get(), &TAccountingFeed::TerminateRequested);
    feed->Start(false);
    EXPECT_EQ(terminate.count(), 1);
    EXPECT_FALSE(feed->Connected());
    ASSERT_FALSE(boxes.Boxes.empty());
    EXPECT_EQ(boxes.Boxes.back().Text, "Няма връзка с база данни:\r\nLocalHost:" + database.Path());
}

TEST_F(Feed, WithoutAnExportFileOrWithStoppedItStaysStopped) {
    Configure(TestServer().Password, "ECRs=3\n");
    Make();
    feed->Start(false);
    EXPECT_FALSE(feed->Connected());
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Няма зададен експортен файл !");
    feed->StartStop([] { return true; });
    EXPECT_FALSE(feed->Connected());
    EXPECT_EQ(boxes.Boxes.size(), 2u);

    feed.reset();
    config.reset();
    Configure(TestServer().Password, "FileName=" + dir.File("SALES.TXT") + "\n");
    Make();
    feed->Start(true);
    EXPECT_FALSE(feed->Connected());
    feed->StartStop([] { return true; });
    EXPECT_TRUE(feed->Running());
}

TEST_F(Feed, ExportNowWhileStoppedRunsOnceAndStaysStopped) {
    Make();
    feed->Start(true);
    feed->ExportNow();
    EXPECT_EQ(Exported(), ReadFileBytes(TestDataDir() + "/accountingfeed/FmtFullTXT.TXT"));
    EXPECT_FALSE(feed->Connected());
    EXPECT_FALSE(feed->ExportOnceMode());
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(Feed, StoppingAsksForTheConfigurationPassword) {
    Make();
    feed->Start(false);
    ASSERT_TRUE(feed->Running());
    feed->StartStop([] { return false; });
    EXPECT_TRUE(feed->Running());
    feed->StartStop([] { return true; });
    EXPECT_FALSE(feed->Running());
    EXPECT_FALSE(feed->Connected());
}

} // namespace
