// The program's runs without its window: connection, login and version,
// the switches, the status and busy mark a window sees, the statistics and
// the batch runs' exit codes, on the real server.
#include "importer/Importer.h"

#include "common/LogInDialog.h"
#include "importer/ClImpText.h"
#include "importer/testing/ItemTables.h"
#include "tests/support/RecordingMessageBoxSink.h"

#include <gtest/gtest.h>

namespace {

using TLines = std::vector<std::string>;

// Records what the window would show.
class TRecordingView : public TImporterView {
public:
    explicit TRecordingView(TImporter& importer) : importer_(importer) {}
    void StatusChanged() override {
        Events.push_back("status " + Win1251ToUtf8(importer_.StatusText()) +
                         (importer_.StatusColour() == TImporter::kGreen ? " green" : " red"));
    }
    void RunStateChanged() override { Events.push_back(importer_.Busy() ? "busy" : "idle"); }
    void ProcessMessages() override {
        Events.push_back(importer_.CanClose() ? "messages, may close" : "messages, may not close");
    }
    void ShowStatistics(const TImportExport& run) override {
        Events.push_back("statistics");
        Statistics = StatisticsLines(run);
    }
    void ShowFailure(const std::exception& e) override {
        Events.push_back("failure " + Win1251ToUtf8(e.what()));
    }

    TLines Events;
    TLines Statistics;

private:
    TImporter& importer_;
};

class ImporterRuns : public TItemTablesTest {
protected:
    void SetUp() override {
        TItemTablesTest::SetUp();
        Exec("UPDATE Config SET DB_Version = 3003 WHERE DB_Options = 'IMPORTER'");
        WriteIni(TestServer().Password, SharedTestDatabase().Path());
        SetLogInDialogHandler([this](TLogInPrompt& prompt) {
            ++prompts;
            if (typed.empty()) return false;
            prompt.Password = typed;
            return true;
        });
    }
    void TearDown() override {
        importer.reset();
        SetLogInDialogHandler({});
        TItemTablesTest::TearDown();
    }
    void WriteIni(const std::string& password, const std::string& database) {
        WriteFileBytes(
            dir.File("MEROVO.INI"),
            "[Database]\nServerName=LOCALHOST\nProtocol=Local\nDatabaseName=" + database +
                "\nDefaultUser=" + TestServer().User + "\nDefaultPassword=" + password + "\n");
    }
    // The program as started with these arguments, its window's view when interactive.
    TImporter& Start(std::vector<std::string> args = {}, bool interactive = false) {
        params.ReadArguments(args);
        importer = std::make_unique<TImporter>(dir.File("Importer"), "v3.0.0.2", params);
        EXPECT_TRUE(importer->Opened());
        importer->Create();
        if (interactive) {
            view = std::make_unique<TRecordingView>(*importer);
            importer->SetView(view.get());
        }
        return *importer;
    }
    std::string Log() { return ReadFileBytes(dir.File("Importer.log")); } // UTF-8
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const TMessageBoxRequest& b : boxes.Boxes)
            texts.push_back(b.Text);
        return texts;
    }

    TParamList params;
    std::unique_ptr<TImporter> importer;
    std::unique_ptr<TRecordingView> view;
    TRecordingMessageBoxSink boxes;
    int prompts = 0;
    std::string typed;
};

TEST_F(ImporterRuns, TheWindowStartsStoppedWithTheTitleAndTheDatabase) {
    TImporter& imp = Start();
    EXPECT_EQ(imp.Title(), "Importer v3.0.0");
    EXPECT_EQ(Win1251ToUtf8(imp.StatusText()), "СПРЯН");
    EXPECT_EQ(imp.StatusColour(), TImporter::kRed);
    EXPECT_EQ(imp.ConnectString(), "LocalHost:" + SharedTestDatabase().Path());
    EXPECT_EQ(imp.Login.UserName.Get(), TestServer().User);
    EXPECT_EQ(imp.Settings.ImportFormat, "FMTTEXT");
    EXPECT_TRUE(imp.CanClose());
}

TEST_F(ImporterRuns, AnInteractiveImportShowsItsStatusBusyMarkAndStatistics) {
    PutItem(9);
    WriteFileBytes(dir.File("Importer.INI"),
                   "[Import]\nFile=" + File("items.txt", ";1;;A;1;1;1;1;0;0;\r\n;0;;B;\r\n") +
                       "\nFormat=fmttext\n");
    TImporter& imp = Start({}, true);
    EXPECT_TRUE(imp.RunImportCommand());
    EXPECT_EQ(view->Events, (TLines{"status ИМПОРТИРАНЕ green", "busy", "messages, may not close",
                                    "statistics", "status СПРЯН red", "idle"}));
    ASSERT_EQ(view->Statistics.size(), 13u);
    EXPECT_EQ(TLines(view->Statistics.begin(), view->Statistics.begin() + 5),
              (TLines{"Inserts: 1", "UpDates: 0", "Deletes: 1", "Readed records count: 1",
                      "Doubled records Count: 0"}));
    EXPECT_EQ(view->Statistics[5].rfind("Load time: ", 0), 0u);
    EXPECT_EQ(view->Statistics[8].substr(view->Statistics[8].size() - 5), " msec");
    EXPECT_EQ(TLines(view->Statistics.begin() + 9, view->Statistics.end()),
              (TLines{"", Ansi("Грешки:"), "", Ansi("Line #2: Невалиден код")}));
    EXPECT_EQ(Codes(), std::vector<std::int64_t>{1});
    EXPECT_FALSE(imp.IBDB.Connected());
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(ImporterRuns, SwitchesChooseTheFormatAndFileOfTheirRunOnly) {
    const std::string items = File("sw.txt", "5;1;X;\r\n");
    PutItem(5);
    WriteFileBytes(dir.File("Importer.INI"),
                   "[Import]\nFile=" + dir.File("nothere.txt") + "\nFormat=FmtTEXT\n");
    TImporter& batch = Start({"IMPORT", "FORMAT:fmtbartext", "FILENAME:" + items});
    EXPECT_EQ(batch.RunBatch(), 0);
    EXPECT_EQ(Barcodes(), (std::vector<TBarCodeRow>{{5, 1, "X"}}));
    // Without IMPORT the same switches leave the configured run alone.
    importer.reset();
    TImporter& window = Start({"FORMAT:fmtbartext", "FILENAME:" + items}, true);
    std::unique_ptr<TImportExport> run = window.CreateImporter();
    EXPECT_EQ(run->ImportFileName, dir.File("nothere.txt"));
    EXPECT_NE(dynamic_cast<TImpExpText*>(run.get()), nullptr);
}

TEST_F(ImporterRuns, ImportAndExportOnOneCommandLineRunInThatOrder) {
    const std::string file = File("both.txt", ";1;;A;1;1;1;1;0;0;\r\n;2;;B;2;1;1;1;0;0;\r\n");
    PutItem(7);
    TImporter& imp = Start({"-IMPORT", "/EXPORT", "FILENAME:" + file});
    EXPECT_EQ(imp.RunBatch(), 0);
    EXPECT_EQ(Codes(), (std::vector<std::int64_t>{1, 2}));
    // The export wrote the imported items over the same file.
    EXPECT_EQ(ReadFileBytes(file), ";1;;A;1;1;1;1;0;0;\r\n;2;;B;2;1;1;1;0;0;\r\n");
}

TEST_F(ImporterRuns, FailedBatchRunsEndWithExitCodeOneAndALogLine) {
    struct TCase {
        const char* name;
        std::vector<std::string> args;
        const char* log; // part of the log
    };
    const TCase cases[] = {
        {"unknown format",
         {"IMPORT", "FORMAT:FmtXYZ"},
         "DoExport EXCEPTION:\r\nНяма такъв импортен формат !\r\nFmtXYZ"},
        {"unknown export format",
         {"EXPORT", "FORMAT:FmtPelorin"},
         "DoExport EXCEPTION:\r\nНяма такъв експортен формат !\r\nFmtPelorin"},
        {"missing file",
         {"IMPORT", "FORMAT:FmtDBF", "FILENAME:" + dir.File("NONE.DBF")},
         "DoExport EXCEPTION:\r\n"},
    };
    for (const TCase& c : cases) {
        importer.reset();
        TImporter& imp = Start(c.args);
        EXPECT_EQ(imp.RunBatch(), 1) << c.name;
        EXPECT_NE(Log().find(c.log), std::string::npos) << c.name << "\n" << Log();
    }
    EXPECT_FALSE(FileExists(dir.File("NONE.DBF")));
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(ImporterRuns, ARefusedLoginInABatchRunEndsAtOnceWithoutAPrompt) {
    WriteIni("wrong-password", SharedTestDatabase().Path());
    PutItem(1);
    TImporter& imp = Start({"IMPORT", "FILENAME:" + File("i.txt", ";2;;A;1;\r\n")});
    EXPECT_EQ(imp.ConnectImporter(), ciLoginAbandoned);
    EXPECT_EQ(imp.RunBatch(), 1);
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_NE(Log().find("OpenDatabase EXCEPTION:\r\n"), std::string::npos);
    EXPECT_NE(Log().find("335544472"), std::string::npos);
    EXPECT_EQ(Log().find("wrong-password"), std::string::npos);
    EXPECT_EQ(Codes(), std::vector<std::int64_t>{1});
}

TEST_F(ImporterRuns, ARefusedLoginInTheWindowAsksUntilItConnectsOrIsCancelled) {
    WriteIni("wrong-password", SharedTestDatabase().Path());
    TImporter& imp = Start({}, true);
    EXPECT_EQ(imp.ConnectImporter(), ciLoginAbandoned);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(BoxTexts(), (TLines{"Вашето потребителско име и парола не са дефинирани.\r\n"
                                  "Свържете се администратора на програмата."}));
    // The password typed at the prompt connects, and is kept for the next start.
    typed = TestServer().Password;
    WriteFileBytes(dir.File("Importer.INI"), "[Export]\nFile=" + dir.File("out.txt") + "\n");
    imp.Settings = ReadSettings(TIniFile(dir.File("Importer.INI")));
    EXPECT_TRUE(imp.RunExportCommand());
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(imp.Login.Password.Get(), TestServer().Password);
    importer.reset();
    EXPECT_EQ(Start().Login.Password.Get(), TestServer().Password);
}

TEST_F(ImporterRuns, AWrongDatabaseVersionStopsTheRunBeforeItTouchesTheData) {
    Exec("UPDATE Config SET DB_Version = 3002 WHERE DB_Options = 'IMPORTER'");
    PutItem(1);
    const std::string file = File("i.txt", ";2;;A;1;\r\n");
    TImporter& window = Start({}, true);
    window.Settings.ImportFile = file;
    EXPECT_FALSE(window.RunImportCommand());
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0],
              "Грешка !!!\r\n\r\nВерсията на базата данни е различна от тази,\r\nс която може да "
              "работи Importer v3.0.0 !\r\n\r\nИзисква се версия 3003 dialect 3 !\r\nТекуща версия "
              "3002 dialect 3.\r\nБазата данни е от по-стара версия на системата и трябва да бъде обновена: scripts/run я обновява при стартиране, а възстановяването от архив в backoffice - след възстановяването.");
    EXPECT_EQ(view->Events.back(), "idle");
    importer.reset();
    TImporter& batch = Start({"IMPORT", "FILENAME:" + file});
    EXPECT_EQ(batch.ConnectImporter(), ciWrongVersion);
    EXPECT_EQ(batch.RunBatch(), 1);
    EXPECT_EQ(BoxTexts().size(), 1u);
    EXPECT_NE(Log().find("Текуща версия 3002 dialect 3."), std::string::npos);
    EXPECT_EQ(Codes(), std::vector<std::int64_t>{1});
}

TEST_F(ImporterRuns, AMissingDatabaseIsNoConnection) {
    WriteIni(TestServer().Password, dir.File("NOSUCH.FDB"));
    TImporter& window = Start({}, true);
    EXPECT_FALSE(window.RunImportCommand());
    EXPECT_EQ(BoxTexts(),
              TLines{"Няма връзка с база данни:\r\nLocalHost:" + dir.File("NOSUCH.FDB")});
    importer.reset();
    TImporter& batch = Start({"IMPORT"});
    EXPECT_EQ(batch.RunBatch(), 1);
    EXPECT_EQ(BoxTexts().size(), 1u);
    EXPECT_NE(Log().find("Няма връзка с база данни:"), std::string::npos);
}

TEST_F(ImporterRuns, AFailedInteractiveRunIsShownAfterTheRunEnded) {
    TImporter& imp = Start({}, true);
    imp.Settings.ImportFile = dir.File("none.txt");
    EXPECT_FALSE(imp.RunImportCommand());
    ASSERT_GE(view->Events.size(), 3u);
    EXPECT_EQ(view->Events[view->Events.size() - 3], "status СПРЯН red");
    EXPECT_EQ(view->Events[view->Events.size() - 2], "idle");
    EXPECT_EQ(view->Events.back().rfind("failure Cannot open file", 0), 0u) << view->Events.back();
    EXPECT_EQ(imp.ExitCode(), 0);
    EXPECT_NE(Log().find("DoExport EXCEPTION:\r\nCannot open file"), std::string::npos);
}

TEST_F(ImporterRuns, ClosingWritesTheSettingsBackWithUpperCasedFormats) {
    WriteFileBytes(dir.File("Importer.INI"), "[Import]\nFormat=fmtdbf2\nencoding=dos\n");
    TImporter& imp = Start();
    EXPECT_EQ(imp.Settings.ImportFormat, "FMTDBF2");
    imp.Close();
    EXPECT_EQ(ReadFileBytes(dir.File("Importer.INI")),
              "[Import]\nFormat=FMTDBF2\nencoding=DOS\nFile=\n\n[Export]\nFile=\nFormat="
              "FMTTEXT\nencoding=WINDOWS\n");
}

TEST(Statistics, TimesAreGroupedByThousands) {
    EXPECT_EQ(GroupedNumber(0), "0");
    EXPECT_EQ(GroupedNumber(999), "999");
    EXPECT_EQ(GroupedNumber(1000), "1 000");
    EXPECT_EQ(GroupedNumber(1234567), "1 234 567");
    EXPECT_EQ(GroupedNumber(-45000), "-45 000");
}

} // namespace
