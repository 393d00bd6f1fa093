// Importer's windows rendered offscreen over the real server: the main
// window through a whole import, the close refused while it runs, the
// configuration dialog, the statistics and the About box.
#include "importer/ui/Main.h"

#include "common/LanguageModules.h"
#include "common/ui/LinkLabel.h"
#include "importer/testing/ItemTables.h"
#include "importer/ui/About.h"
#include "importer/ui/ExConfig.h"
#include "importer/ui/Stats.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/Render.h"
#include "tests/support/WhenModal.h"

#include <QAction>
#include <QComboBox>
#include <QEnterEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

class Forms : public TItemTablesTest {
protected:
    void SetUp() override {
        TItemTablesTest::SetUp();
        WriteFileBytes(dir.File("MEROVO.INI"),
                       "[Database]\nServerName=LOCALHOST\nProtocol=Local\nDatabaseName=" +
                           SharedTestDatabase().Path() + "\nDefaultUser=" + TestServer().User +
                           "\nDefaultPassword=" + TestServer().Password + "\n");
    }
    void TearDown() override {
        form.reset();
        importer.reset();
        TItemTablesTest::TearDown();
    }
    TfmMain& Open() {
        importer = std::make_unique<TImporter>(dir.File("Importer"), "v3.0.0.2", params);
        form = std::make_unique<TfmMain>(*importer);
        form->show();
        return *form;
    }

    TParamList params;
    std::unique_ptr<TImporter> importer;
    std::unique_ptr<TfmMain> form;
    TRecordingMessageBoxSink boxes;
};

TEST_F(Forms, TheMainWindowShowsItsFilesDatabaseAndStatus) {
    WriteFileBytes(dir.File("Importer.INI"),
                   "[Import]\nFile=/data/items.txt\n[Export]\nFile=/data/out.dbf\n");
    TfmMain& fm = Open();
    RenderToPng(fm, "Importer-TfmMain");
    EXPECT_EQ(fm.windowTitle(), "Importer v3.0.0");
    EXPECT_EQ(fm.eImportFile->text(), "/data/items.txt");
    EXPECT_EQ(fm.eExportFile->text(), "/data/out.dbf");
    EXPECT_EQ(fm.eDatabase->text(),
              QString::fromStdString("LocalHost:" + SharedTestDatabase().Path()));
    EXPECT_EQ(fm.eStatus->text(), "СПРЯН");
    EXPECT_EQ(fm.eStatus->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(fm.BitBtnImport->text(), "Импорт");
    EXPECT_EQ(fm.miImport->text(), "Импортен файл");
    EXPECT_TRUE(fm.eStatus->isReadOnly());
}

TEST_F(Forms, ClosingIsRefusedWhileAnImportRunsAndTheStatisticsShow) {
    PutItem(3);
    WriteFileBytes(dir.File("Importer.INI"),
                   "[Import]\nFile=" + File("items.txt", ";1;;A;1;1;1;1;0;0;\r\n;1;;B;1;\r\n") +
                       "\n");
    TfmMain& fm = Open();
    bool shown = false;
    WhenModal<TfmStats>([&](TfmStats& stats) {
        shown = true;
        RenderToPng(stats, "Importer-TfmStats");
        EXPECT_TRUE(stats.mStats->toPlainText().startsWith("Inserts: 1\nUpDates: 0\nDeletes: 1\n"))
            << stats.mStats->toPlainText().toStdString();
        EXPECT_TRUE(
            stats.mStats->toPlainText().endsWith("Грешки:\n\nPLU #1: дублиран код на артикул"));
        EXPECT_EQ(fm.eStatus->text(), "ИМПОРТИРАНЕ");
        EXPECT_EQ(fm.eStatus->palette().color(QPalette::Text), QColor(0, 128, 0));
        EXPECT_FALSE(fm.BitBtnImport->isEnabled());
        EXPECT_FALSE(fm.BitBtnExit->isEnabled());
        EXPECT_FALSE(fm.close());
        EXPECT_TRUE(fm.isVisible());
        stats.btnOK->click();
    });
    fm.BitBtnImport->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(Codes(), std::vector<std::int64_t>{1});
    EXPECT_EQ(fm.eStatus->text(), "СПРЯН");
    EXPECT_TRUE(fm.BitBtnExit->isEnabled());
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_TRUE(fm.close());
    EXPECT_NE(ReadFileBytes(dir.File("Importer.INI"))
                  .find("[Export]\nFile=\nFormat=FMTTEXT\nencoding=WINDOWS"),
              std::string::npos);
}

TEST_F(Forms, AFailedRunIsShownInABox) {
    WriteFileBytes(dir.File("Importer.INI"), "[Export]\nFormat=FmtNone\n");
    TfmMain& fm = Open();
    fm.BitBtnExport->click();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Няма такъв експортен формат !\r\nFMTNONE");
    EXPECT_EQ(boxes.Boxes[0].Caption, "Importer v3.0.0");
    EXPECT_EQ(fm.eStatus->text(), "СПРЯН");
}

TEST_F(Forms, TheConfigurationDialogChangesTheFileAndItsFormat) {
    WriteFileBytes(dir.File("Importer.INI"), "[Import]\nFile=/data/items.txt\nFormat=FmtTEXT\n");
    TfmMain& fm = Open();
    WhenModal<TfmConfig>([&](TfmConfig& dlg) {
        RenderToPng(dlg, "Importer-TfmConfig");
        EXPECT_EQ(dlg.windowTitle(), "Конфигуриране на импортния файл");
        EXPECT_EQ(dlg.gboxExportType->title(), " Формат на импортния файл ");
        EXPECT_EQ(dlg.cbImpExpType->count(), 5);
        EXPECT_EQ(dlg.cbImpExpType->currentText(), "Импорт на артикули от текстов файл");
        EXPECT_TRUE(dlg.rbutWindows->isChecked());
        EXPECT_EQ(dlg.focusWidget(), dlg.eFileName);
        dlg.cbImpExpType->setCurrentIndex(2);
        EXPECT_EQ(dlg.eFileName->text(), "/data/items.DBF");
        dlg.rbutDOS->setChecked(true);
        // Browsing starts in the file's folder with the format's filter.
        dlg.eFileName->setText(QString::fromStdString(dir.File("old.DBF")));
        WhenModal<QFileDialog>([&](QFileDialog& open) {
            EXPECT_EQ(open.nameFilters(), (QStringList{"dBase files (*.dbf)", "All files (*.*)"}));
            EXPECT_EQ(open.defaultSuffix(), "DBF");
            EXPECT_EQ(open.directory().absolutePath(), QString::fromStdString(dir.Path()));
            auto* name = open.findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(dir.File("chosen.dbf")));
            static_cast<QDialog&>(open).accept();
            if (open.isVisible()) {
                ADD_FAILURE() << "the file dialog did not take the name";
                open.reject();
            }
        });
        dlg.BitBtnBrowse->click();
        EXPECT_EQ(dlg.eFileName->text(), QString::fromStdString(dir.File("chosen.dbf")));
        dlg.btnOK->click();
    });
    fm.miImport->trigger();
    EXPECT_EQ(fm.eImportFile->text(), QString::fromStdString(dir.File("chosen.dbf")));
    EXPECT_EQ(ReadFileBytes(dir.File("Importer.INI")),
              "[Import]\nFile=" + dir.File("chosen.dbf") +
                  "\nFormat=FmtDBF2\nencoding=DOS\n\n"
                  "[Export]\nFile=\nFormat=FMTTEXT\nencoding=WINDOWS\n");
    // Cancel stores nothing.
    WhenModal<TfmConfig>([&](TfmConfig& dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Конфигуриране на експортния файл");
        EXPECT_EQ(dlg.cbImpExpType->count(), 4);
        dlg.eFileName->setText("/elsewhere.txt");
        dlg.btnCancel->click();
    });
    fm.btnExportFIle->click();
    EXPECT_EQ(fm.eExportFile->text(), "");
}

TEST_F(Forms, TheAboutBoxNamesTheProgramAndItsAddressesLightUp) {
    TfmMain& fm = Open();
    WhenModal<TAboutBox>([&](TAboutBox& about) {
        RenderToPng(about, "Importer-TAboutBox");
        EXPECT_EQ(about.ProductName->text(), "Importer v3.0.0");
        EXPECT_TRUE(about.lblEMail->Url().startsWith("mailto:"));
        EXPECT_TRUE(about.lblWeb->Url().startsWith("https://"));
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(about.lblWeb, &enter);
        EXPECT_EQ(about.lblWeb->palette().color(QPalette::WindowText), QColor(Qt::blue));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(about.lblWeb, &leave);
        EXPECT_EQ(about.lblWeb->palette().color(QPalette::WindowText), QColor(Qt::black));
        EXPECT_TRUE(about.lblWeb->BlackWhenClicked);
        about.OKButton->click();
    });
    fm.miAbout->trigger();
}

TEST_F(Forms, TheEnglishModuleTranslatesTheWindowAtOnce) {
    TfmMain& fm = Open();
    TLanguageModules modules(IMPORTER_PROGRAM, dir.File("choice.ini"));
    ASSERT_EQ(modules.Activate("enu", true), laDone);
    QCoreApplication::processEvents(); // the language change events
    EXPECT_EQ(fm.BitBtnImport->text(), "Import");
    EXPECT_EQ(fm.mnuConfig->title(), "Configuration");
    EXPECT_EQ(fm.windowTitle(), "Importer v3.0.0");
    WhenModal<TfmConfig>([&](TfmConfig& dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Export file configuration");
        EXPECT_EQ(dlg.cbImpExpType->itemText(1), "Export items to a DBF (dBase) file");
        dlg.btnCancel->click();
    });
    fm.miExport->trigger();
    ASSERT_EQ(modules.Activate("bgr", true), laDone);
    QCoreApplication::processEvents();
    EXPECT_EQ(fm.BitBtnImport->text(), "Импорт");
}

} // namespace
