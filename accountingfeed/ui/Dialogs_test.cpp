// The configuration dialog, the ECR dialog and the status window, real
// widgets rendered offscreen.
#include "accountingfeed/ui/EcrsCfg.h"
#include "accountingfeed/ui/ExConfig.h"
#include "accountingfeed/ui/Status.h"

#include "accountingfeed/AccountingFeed.h"
#include "accountingfeed/ExFormats.h"
#include "accountingfeed/testing/SalesFixture.h"
#include "common/MerovoMsg.h"
#include "common/ui/IbDbInfo.h"
#include "platform/CodePage.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/Render.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// --- TfmConfig ---------------------------------------------------------------

TFeedSettings SomeSettings() {
    TFeedSettings s;
    s.FileName = "/exp/SALES.TXT";
    s.Format = "FMTFULLTXT";
    s.Time = 300;
    return s;
}

TEST(ExportConfig, TheFormatChangesTheFileExtension) {
    TfmConfig form(SomeSettings());
    form.show();
    RenderToPng(form, "TfmConfig");
    EXPECT_EQ(form.cbExpType->count(), 10);
    EXPECT_EQ(form.focusWidget(), form.btnCancel);
    form.cbExpType->setCurrentIndex(5);
    emit form.cbExpType->activated(5);
    EXPECT_EQ(form.eFileName->text(), "/exp/SALES.DBF");
    form.eFileName->setText("/exp.d/SALES");
    emit form.cbExpType->activated(5);
    EXPECT_EQ(form.eFileName->text(), "/exp.d/SALES.DBF");
    form.eFileName->clear();
    form.cbExpType->setCurrentIndex(0);
    emit form.cbExpType->activated(0);
    EXPECT_EQ(form.eFileName->text(), "");
    form.btnOK->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Settings().Format, "FmtFullTXT") << "the table's spelling";
}

TEST(ExportConfig, OnTimeNeedsAnIntervalAboveZero) {
    struct Case {
        const char* time;
        bool onTime;
        bool accepted;
        std::int32_t stored;
    } cases[] = {
        {"0", true, false, 0},  {"abc", true, false, 0}, {"-3", true, false, 0},
        {"45", true, true, 45}, {"", false, true, 0},
    };
    for (const Case& c : cases) {
        TRecordingMessageBoxSink boxes;
        TfmConfig form(SomeSettings());
        form.show();
        (c.onTime ? form.rbutOnTime : form.rbutOnNewDocH)->setChecked(true);
        form.rbutDOS->setChecked(true);
        form.cbExpType->setCurrentIndex(9);
        form.edtTime->setText(c.time);
        form.btnOK->click();
        EXPECT_EQ(form.result() == QDialog::Accepted, c.accepted) << c.time;
        if (!c.accepted) {
            ASSERT_EQ(boxes.Boxes.size(), 1u) << c.time;
            EXPECT_EQ(boxes.Boxes[0].Text,
                      "Грешен интервал от време !\n\r\n\rМоля въведете стойност по голяма от 0 !");
            EXPECT_TRUE(form.isVisible());
            form.btnCancel->click();
            EXPECT_EQ(form.result(), QDialog::Rejected);
            continue;
        }
        const TFeedSettings& s = form.Settings();
        EXPECT_EQ(s.Time, c.stored) << c.time;
        EXPECT_EQ(s.Action, c.onTime ? acOnTime : acOnNewDoc);
        EXPECT_EQ(s.Encoding, enDOS);
        EXPECT_EQ(s.Format, "FmtOrdersDBF");
        EXPECT_EQ(s.FileName, "/exp/SALES.TXT");
    }
}

TEST(ExportConfig, BrowseOffersTheFormatsFilesAndTakesTheChoice) {
    TTempDir dir;
    TFeedSettings s = SomeSettings();
    s.FileName = dir.File("SALES.TXT");
    TfmConfig form(s);
    form.show();
    form.cbExpType->setCurrentIndex(3);
    QTimer::singleShot(50, [&] {
        EXPECT_EQ(form.dlgSave->nameFilters(),
                  QStringList({"dBase files (*.dbf)", "All files (*.*)"}));
        EXPECT_EQ(form.dlgSave->defaultSuffix(), "dbf");
        EXPECT_EQ(form.dlgSave->directory().absolutePath(), QString::fromStdString(dir.Path()));
        auto* name = form.dlgSave->findChild<QLineEdit*>("fileNameEdit");
        if (!name) {
            ADD_FAILURE() << "no file name field";
            static_cast<QDialog*>(form.dlgSave)->reject();
            return;
        }
        name->setText("OTHER.DBF");
        QTest::keyClick(name, Qt::Key_Return);
    });
    form.BitBtnBrowse->click();
    EXPECT_EQ(form.eFileName->text().toStdString(), dir.File("OTHER.DBF"));
}

// --- TfmEcrsCfg ----------------------------------------------------------------

QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

TEST(EcrsDialog, TheMaskSplitsTheTwoListsAndOkJoinsThemAgain) {
    TfmEcrsCfg form("ECRs", 0x0005, "", false);
    form.show();
    RenderToPng(form, "TfmEcrsCfg");
    EXPECT_EQ(Items(form.DstList), QStringList({" 1", " 3"}));
    EXPECT_EQ(form.SrcList->count(), 14);
    EXPECT_EQ(Items(form.SrcList).mid(0, 3), QStringList({" 2", " 4", " 5"}));
    EXPECT_EQ(Items(form.SrcList).last(), "16");
    EXPECT_FALSE(form.mePW->isVisible());
    EXPECT_FALSE(form.lblPassword->isVisible());

    form.DstList->item(1)->setSelected(true); // " 3"
    form.ExcludeBtn->click();
    EXPECT_EQ(Items(form.DstList), QStringList({" 1"}));
    EXPECT_EQ(form.SrcList->item(1)->text(), " 3");
    // The list the items left keeps the focus, its item at that place selected.
    EXPECT_EQ(form.focusWidget(), form.DstList);
    EXPECT_TRUE(form.DstList->item(0)->isSelected());
    EXPECT_EQ(form.Mask(), 0x0001);

    form.IncAllBtn->click();
    EXPECT_EQ(form.DstList->count(), 16);
    EXPECT_FALSE(form.IncludeBtn->isEnabled());
    EXPECT_FALSE(form.IncAllBtn->isEnabled());
    EXPECT_TRUE(form.ExcludeBtn->isEnabled());
    EXPECT_EQ(form.Mask(), 0xFFFF);
    form.ExAllBtn->click();
    EXPECT_EQ(form.Mask(), 0);
    EXPECT_FALSE(form.ExAllBtn->isEnabled());

    // Several at once, and one past the end of the shorter list.
    form.SrcList->item(14)->setSelected(true);
    form.SrcList->item(15)->setSelected(true);
    form.IncludeBtn->click();
    EXPECT_EQ(Items(form.DstList), QStringList({"15", "16"}));
    EXPECT_TRUE(form.SrcList->item(13)->isSelected());
    EXPECT_EQ(form.Mask(), 0xC000);
}

// --- TfmStatus -------------------------------------------------------------------

class StatusWindow : public ::testing::Test {
protected:
    void Make(const std::string& databasePath, const std::string& feedLines) {
        WriteFileBytes(
            dir.File("MEROVO.INI"),
            "[Database]\nServerName=LOCALHOST\nProtocol=Local\nDatabaseName=" + databasePath +
                "\nDefaultUser=SYSDBA\nDefaultPassword=" + TestServer().Password + "\n");
        WriteFileBytes(dir.File("accountingfeed.INI"), "[AccountingFeed]\n" + feedLines);
        config = std::make_unique<TFeedConfig>(dir.File("accountingfeed"));
        feed = std::make_unique<TAccountingFeed>(*config, dir.File("accountingfeed"));
        status = std::make_unique<TfmStatus>(*feed);
    }
    TTempDir dir;
    std::unique_ptr<TFeedConfig> config;
    std::unique_ptr<TAccountingFeed> feed;
    std::unique_ptr<TfmStatus> status;
};

TEST_F(StatusWindow, StoppedWithoutFileOrEcrsEverythingIsRed) {
    Make("/nowhere/MEROVO.FDB", "ECRs=0\nFormat=FmtSummarizedDBF\n");
    EXPECT_EQ(status->eState->text(), U("СПРЯН"));
    EXPECT_EQ(status->eDB->text(), "Not Connected");
    status->show();
    RenderToPng(*status, "TfmStatus");
    EXPECT_EQ(status->windowTitle(), "Accounting Feed 3.0.0.10");
    EXPECT_EQ(status->eState->text(), U("СПРЯН"));
    EXPECT_EQ(status->eDB->text(), "LocalHost:/nowhere/MEROVO.FDB");
    EXPECT_EQ(status->eECRs->text(), U("НЯМА ИЗБРАНИ!"));
    EXPECT_EQ(status->eExportType->text(), U("Обобщен експорт - DBF формат"));
    EXPECT_EQ(status->eExportFile->text(), "");
    for (QLineEdit* e :
         {status->eState, status->eDB, status->eECRs, status->eExportType, status->eExportFile}) {
        EXPECT_TRUE(e->isReadOnly());
        EXPECT_EQ(TfmStatus::TextColour(e), TfmStatus::kRed) << e->text().toStdString();
    }
    EXPECT_FALSE(status->btnDBInfo->isEnabled());
    QTest::keyClick(status.get(), Qt::Key_Escape);
    EXPECT_FALSE(status->isVisible());
}

TEST_F(StatusWindow, RunningEverythingIsGreenAndTheDatabaseCanBeLookedAt) {
    TTestDatabase database;
    Make(database.Path(), "FileName=" + dir.File("SALES.TXT") + "\nECRs=5\n");
    TRecordingMessageBoxSink boxes;
    feed->Start(false);
    ASSERT_TRUE(feed->Running());
    status->show();
    EXPECT_EQ(status->eState->text(), U("СТАРТИРАН"));
    EXPECT_EQ(status->eECRs->text(), "1,3");
    for (QLineEdit* e :
         {status->eState, status->eDB, status->eECRs, status->eExportType, status->eExportFile})
        EXPECT_EQ(TfmStatus::TextColour(e), TfmStatus::kGreen) << e->text().toStdString();
    ASSERT_TRUE(status->btnDBInfo->isEnabled());
    status->btnDBInfo->click();
    ASSERT_NE(status->DBInfo(), nullptr);
    EXPECT_TRUE(status->DBInfo()->isVisible());
    EXPECT_EQ(status->DBInfo()->DataBaseName(), database.Path());
    status->close();
    EXPECT_EQ(status->DBInfo(), nullptr)
        << "closing the status window frees the information window";
    feed->CloseDatabase();
}

} // namespace
