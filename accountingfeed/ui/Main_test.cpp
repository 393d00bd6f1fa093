// The tray menu of the main window and its commands, offscreen.
#include "accountingfeed/ui/Main.h"

#include "accountingfeed/ui/EcrsCfg.h"
#include "accountingfeed/ui/Status.h"
#include "common/ui/Password.h"
#include "platform/CodePage.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/Render.h"
#include "tests/support/TempDir.h"
#include "tests/support/WhenModal.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class TrayMenu : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\nDatabaseName=/nowhere/MEROVO.FDB\n");
        WriteFileBytes(dir.File("accountingfeed.INI"), "[AccountingFeed]\nECRs=5\n");
        config = std::make_unique<TFeedConfig>(dir.File("accountingfeed"));
        feed = std::make_unique<TAccountingFeed>(*config, dir.File("accountingfeed"));
        form = std::make_unique<TfmMain>(*feed);
    }
    TTempDir dir;
    TRecordingMessageBoxSink boxes;
    std::unique_ptr<TFeedConfig> config;
    std::unique_ptr<TAccountingFeed> feed;
    std::unique_ptr<TfmMain> form;
};

TEST_F(TrayMenu, ItemsInTheirOrderAllEnabledWhileStopped) {
    QStringList captions;
    for (QAction* a : form->PopupMenu()->actions())
        captions << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(captions,
              QStringList({QString::fromUtf8("Парола"), QString::fromUtf8("Експортен файл"),
                           QString::fromUtf8("Касови апарати"), "-", QString::fromUtf8("Език"), "-",
                           QString::fromUtf8("Експортиране сега"), QString::fromUtf8("Статус"),
                           QString::fromUtf8("Помощ"), "-", QString::fromUtf8("&Старт"),
                           QString::fromUtf8("Изход")}));
    for (QAction* a : form->PopupMenu()->actions())
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_EQ(form->Action(TFeedMenuItem::ExportNow)->objectName(), "miExportNOW");
    form->PopupMenu()->popup(QPoint(0, 0));
    RenderToPng(*form->PopupMenu(), "AccountingFeedMenu");
    form->PopupMenu()->hide();

    // Start without an export file: the box, and the program stays stopped.
    form->Action(TFeedMenuItem::StartStop)->trigger();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Няма зададен експортен файл !");
    EXPECT_EQ(form->Action(TFeedMenuItem::StartStop)->text(), QString::fromUtf8("&Старт"));
}

TEST_F(TrayMenu, TheEcrCommandAsksThePasswordAndWritesTheMaskBack) {
    config->Record.ConfigPassword.Set("pw");
    WhenModal<TfmPassword>([](TfmPassword& f) {
        f.ePassword->setText("pw");
        f.BitBtnOK->click();
    });
    WhenModal<TfmEcrsCfg>([](TfmEcrsCfg& f) {
        EXPECT_EQ(f.lblTitle->text(), "ECRs");
        EXPECT_FALSE(f.mePW->isVisible());
        f.ExAllBtn->click();
        f.OKBtn->click();
    });
    form->Action(TFeedMenuItem::ExportECRs)->trigger();
    EXPECT_EQ(feed->Settings().EcrMask, 0);
    EXPECT_NE(ReadFileBytes(dir.File("accountingfeed.INI")).find("ECRs=0"), std::string::npos);

    form->Action(TFeedMenuItem::Status)->trigger();
    EXPECT_TRUE(form->StatusWindow().isVisible());
    EXPECT_EQ(form->StatusWindow().eECRs->text(), QString::fromUtf8("НЯМА ИЗБРАНИ!"));

    // A wrong password: nothing opens, nothing changes.
    WhenModal<TfmPassword>([](TfmPassword& f) { f.BitBtnCancel->click(); });
    form->Action(TFeedMenuItem::ExportECRs)->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(feed->Settings().EcrMask, 0);
}

} // namespace
