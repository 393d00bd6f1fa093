#include "common/ui/LanguageSelection.h"

#include "common/LanguageModules.h"
#include "tests/support/LanguageProbe.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TempDir.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A stand-in program folder with its language modules.
struct TProgramFolder {
    TTempDir dir;
    std::string exe;
    explicit TProgramFolder(std::initializer_list<const char*> modules)
        : exe(InstallLanguageProbe(dir, MEROVO_LANG_MODULES, modules)) {}
    std::string Exe() const { return exe; }
    std::string Choice() const { return dir.File("config/choice.ini"); }
};

TEST(LanguageSelection, NoModulesMeansAnEmptyListAndNoActiveLanguage) {
    TProgramFolder folder({});
    TLanguageModules modules(folder.Exe(), folder.Choice());
    modules.LoadAtStart();
    TfmLanguageSelection form(modules, 1, nullptr);
    EXPECT_EQ(form.cbLanguages->count(), 0);
    EXPECT_EQ(form.lblActiveLng->text(), "No Active Language");
}

TEST(LanguageSelection, SwitchingNowAsksFirstAndMakesTheChoiceActive) {
    TProgramFolder folder({"bgr", "enu"});
    WriteFileBytes(folder.dir.File("langprobe.txt"), "not a language");
    TLanguageModules modules(folder.Exe(), folder.Choice());
    modules.LoadAtStart();
    ASSERT_EQ(modules.Activate("bgr", true), laDone);

    TRecordingMessageBoxSink boxes;
    TfmLanguageSelection form(modules, 1, nullptr);
    form.show();
    ASSERT_EQ(form.cbLanguages->count(), 2);
    EXPECT_EQ(form.SelectedExt(), "bgr");
    QDir().mkpath(QString::fromStdString(BuildDir() + "/renders"));
    form.grab().save(QString::fromStdString(BuildDir() + "/renders/TfmLanguageSelection.png"));

    form.btnOK->click(); // the registered language: closes without asking
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_EQ(form.result(), QDialog::Accepted);

    form.show();
    form.SelectExt("enu");
    boxes.QueueAnswer(IDNO);
    form.btnOK->click();
    EXPECT_EQ(boxes.Boxes.back().Text, "Are sure you want to change language?");
    EXPECT_EQ(modules.ActiveExt(), "bgr");
    EXPECT_TRUE(form.isVisible());

    boxes.QueueAnswer(IDYES);
    form.btnOK->click();
    EXPECT_EQ(modules.ActiveExt(), "enu");
    EXPECT_EQ(form.lblActiveLng->text(), TLanguageModules::LanguageName("enu"));
}

TEST(LanguageSelection, EnterWhileTheListHasTheFocusPressesOk) {
    TProgramFolder folder({"bgr", "enu"});
    TLanguageModules modules(folder.Exe(), folder.Choice());
    modules.LoadAtStart();
    TRecordingMessageBoxSink boxes;
    TfmLanguageSelection form(modules, 1, nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.cbLanguages->setFocus();
    QTest::keyClick(form.cbLanguages, Qt::Key_Return);
    EXPECT_EQ(form.result(), QDialog::Accepted); // the registered language: closes without asking
    EXPECT_FALSE(form.isVisible());
}

TEST(LanguageSelection, ModeZeroRecordsForTheNextStartAndOffersToClose) {
    TProgramFolder folder({"bgr", "enu"});
    TLanguageModules modules(folder.Exe(), folder.Choice());
    modules.LoadAtStart();
    std::string before = modules.ActiveExt();

    TRecordingMessageBoxSink boxes;
    QWidget mainForm;
    mainForm.show();
    TfmLanguageSelection form(modules, 0, &mainForm);
    form.show();
    form.SelectExt(before == "enu" ? "bgr" : "enu");
    std::string chosen = form.SelectedExt();
    boxes.QueueAnswer(IDYES);
    boxes.QueueAnswer(IDYES);
    form.btnOK->click();
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[1].Text,
              "Language changed.\r\nThe program needs restart for chages to take effect.\r\nClose program now?");
    EXPECT_FALSE(mainForm.isVisible());
    EXPECT_EQ(modules.ActiveExt(), before); // only recorded
    EXPECT_EQ(modules.RegisteredExt(), chosen);
}

TEST(LanguageSelection, AFileThatIsNoModuleIsRefusedAndTheDialogStays) {
    TProgramFolder folder({"bgr"});
    WriteFileBytes(folder.dir.File("langprobe.rus"), "garbage, not a translation file");
    TLanguageModules modules(folder.Exe(), folder.Choice());
    modules.LoadAtStart();

    TRecordingMessageBoxSink boxes;
    TfmLanguageSelection form(modules, 1, nullptr);
    form.show();
    form.SelectExt("rus");
    ASSERT_EQ(form.SelectedExt(), "rus");
    boxes.QueueAnswer(IDYES);
    form.btnOK->click();
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[1].Text, folder.dir.File("langprobe.RUS") + "\r\nis not a resource file");
    EXPECT_TRUE(form.isVisible());

    EXPECT_EQ(modules.Activate("ukr", true), laModuleMissing);
    EXPECT_EQ(LanguageFlagIndex("eti"), 7);
    EXPECT_EQ(LanguageFlagIndex("deu"), 0);
    EXPECT_FALSE(LanguageFlag("bgr").isNull());
    EXPECT_TRUE(LanguageFlag("").isNull());
}

} // namespace

namespace {

// Qt's own texts (standard buttons, file dialogs) speak the program's language.
TEST(LanguageModules, QtsOwnTextsFollowTheActiveLanguage) {
    const auto yes = [] { return QCoreApplication::translate("QPlatformTheme", "&Yes"); };
    {
        TProgramFolder folder({});
        TLanguageModules modules(folder.Exe(), folder.Choice());
        modules.LoadAtStart(); // no module: the program's own Bulgarian
        EXPECT_EQ(modules.ActiveExt(), "");
        EXPECT_EQ(yes(), QString::fromUtf8("&Да"));
    }
    EXPECT_EQ(yes(), "&Yes"); // gone with the modules
    TProgramFolder folder({"enu", "bgr"});
    TLanguageModules modules(folder.Exe(), folder.Choice());
    ASSERT_EQ(modules.Activate("enu", true), laDone);
    EXPECT_EQ(yes(), "&Yes");
    ASSERT_EQ(modules.Activate("bgr", true), laDone);
    EXPECT_EQ(yes(), QString::fromUtf8("&Да"));
}

} // namespace
