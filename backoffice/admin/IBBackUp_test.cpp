// The backup and restore forms offscreen, the server writing and reading the
// files in a folder of the test's own.
#include "backoffice/admin/IBBackUp.h"
#include "backoffice/admin/IBRestore.h"
#include "backoffice/admin/IBUsers.h"

#include "common/DbGeneration.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "platform/CodePage.h"
#include "platform/IBScript.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/Render.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WhenModal.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

class ServiceForms : public ::testing::Test {
protected:
    void SetUp() override {
        SetApplicationTitle("backoffice 3.0.0.7");
        ProgramLog().SetModulePath(dir.File("backoffice"));
        OpenLog();
        source.Connect(db);
        ExecuteCommitted(db, "INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'Служители')");
        ExecuteCommitted(db, "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 200) DO BEGIN "
                             "INSERT INTO Accounts (AccID, AccType, Saldo) VALUES (:I, 1, :I); I = I + 1; END END");
    }
    void TearDown() override { CloseLog(); }

    std::string Log() { return ReadFileBytes(ProgramLog().FileName()); } // UTF-8
    std::string Texts() {
        std::string out;
        for (const auto& b : boxes.Boxes) out += b.Text.substr(0, b.Text.find('\r')) + "|";
        return out;
    }
    // A database not attached yet, at a file of the folder.
    void Target(TIBDatabase& target, const std::string& name) {
        target.DatabaseName = "LocalHost:" + dir.File(name);
        target.Params = db.Params;
    }

    TServerTempDir dir;
    TTestDatabase source{dir.File("MEROVO.FDB")};
    TIBDatabase db;
    TRecordingMessageBoxSink boxes;
};

// The texts a form shows of its own (title, labels, buttons, groups) that
// hold a word in Latin letters other than the program's name and the OK and
// Cancel of every form. The database information panel is the common one
// of every program, and not the form's own.
std::vector<std::string> LatinWords(QWidget& form) {
    std::vector<QString> texts = {form.windowTitle()};
    QWidget* info = form.findChild<QWidget*>("pnlDBInfo");
    auto own = [&](QWidget* w) { return !info || !info->isAncestorOf(w); };
    for (auto* w : form.findChildren<QLabel*>())
        if (own(w)) texts.push_back(w->text());
    for (auto* w : form.findChildren<QAbstractButton*>())
        if (own(w)) texts.push_back(w->text());
    for (auto* w : form.findChildren<QGroupBox*>())
        if (own(w)) texts.push_back(w->title());
    static const QRegularExpression word("[A-Za-z]{2,}");
    std::vector<std::string> found;
    for (const QString& text : texts)
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const QString w = it.next().captured();
            if (w != "backoffice" && w != "OK" && w != "Cancel") found.push_back(text.toStdString());
        }
    return found;
}

// The owner's administration forms speak the program's Bulgarian.
TEST_F(ServiceForms, TheAdministrationFormsSpeakTheProgramsLanguage) {
    const std::string file = dir.File("Arh.gbk");
    struct TCase {
        const char* Name;
        std::function<void(std::vector<std::string>&)> Open;
    } cases[] = {
        {"backup", [&](std::vector<std::string>& found) {
             WhenModal<TfmIBBackUp>([&](TfmIBBackUp& f) { found = LatinWords(f); f.reject(); });
             TfmIBBackUp::Execute(db, file, false, nullptr);
         }},
        {"restore", [&](std::vector<std::string>& found) {
             WhenModal<TfmIBRestore>([&](TfmIBRestore& f) { found = LatinWords(f); f.reject(); });
             TfmIBRestore::Execute(db, file, true, nullptr);
         }},
        {"users", [&](std::vector<std::string>& found) {
             WhenModal<TfmIBUsers>([&](TfmIBUsers& f) { found = LatinWords(f); f.reject(); });
             TfmIBUsers::Execute(db, "", 0, "SYSDBA", TestServer().Password, "", nullptr);
         }},
        {"a user's names and roles", [&](std::vector<std::string>& found) {
             TfmIBUsers list(db);
             WhenModal<TfmUsrAddChng>([&](TfmUsrAddChng& f) { found = LatinWords(f); f.reject(); });
             list.btnAdd->click();
         }},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> found{"<not shown>"};
        c.Open(found);
        EXPECT_TRUE(found.empty()) << c.Name << ": " << ::testing::PrintToString(found);
    }
}

TEST_F(ServiceForms, TheOperatorsBackupShowsTheServersLinesOnceEach) {
    const std::string file = dir.File("Arh.gbk");
    QStringList memo;
    WhenModal<TfmIBBackUp>([&](TfmIBBackUp& form) {
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Архивиране на базата данни - backoffice 3.0.0.7"));
        EXPECT_EQ(form.BackupFile(), file);
        EXPECT_FALSE(form.btnBrowse->isEnabled()); // the menu's file may not be changed
        RenderToPng(form, "backoffice-backup");
        form.btnAction->click();
        memo = form.MemoLines();
    });
    EXPECT_EQ(TfmIBBackUp::Execute(db, file, false, nullptr), IDOK);
    EXPECT_EQ(Texts(), "Успешно архивиране на базата!|");
    ASSERT_GT(memo.size(), 10);
    EXPECT_EQ(memo.front(), "Започва архивиране на базата данни...");
    for (int i = 1; i < memo.size(); ++i) EXPECT_NE(memo[i], memo[i - 1]);
    EXPECT_TRUE(std::filesystem::file_size(file) > 0);
}

// The memo drops a line equal to the one before it.
struct TMemoProbe : TfmIBBackUp {
    using TfmIBBackUp::TfmIBBackUp;
    using TfmIBServiceForm::AddLine;
};

TEST_F(ServiceForms, ARepeatedLineIsShownOnce) {
    TMemoProbe form(db, false);
    for (const char* line : {"gbak: a", "gbak: a", "gbak: b", "gbak: a", "gbak: a"}) form.AddLine(line);
    EXPECT_EQ(form.MemoLines(), QStringList({"gbak: a", "gbak: b", "gbak: a"}));
}

TEST_F(ServiceForms, OnlyGbkFilesInAnyCaseAreBackedUp) {
    struct TCase {
        const char* Name;
        int Result;
    } cases[] = {
        {"a.gbk", IDOK}, {"B.GBK", IDOK}, {"c.Gbk", IDOK}, {"d.fbk", IDCANCEL}, {"e", IDCANCEL}, {"f.gbk.old", IDCANCEL},
    };
    for (const TCase& c : cases) {
        boxes.Boxes.clear();
        EXPECT_EQ(TfmIBBackUp::ExecuteUnattended(db, dir.File(c.Name), nullptr), c.Result) << c.Name;
        EXPECT_EQ(Texts(), c.Result == IDOK ? "" : "Невалиден архивен файл!|") << c.Name;
        EXPECT_EQ(FileExists(dir.File(c.Name)), c.Result == IDOK) << c.Name;
    }
}

TEST_F(ServiceForms, ABackupThatFailsAfterItsStartIsNoSuccess) {
    // A backup file on a disk that fills up once the server writes.
    const std::string full = dir.File("Full.gbk");
    std::filesystem::create_symlink("/dev/full", full);
    // Unattended: the server's error alone, and Cancel for the caller.
    EXPECT_EQ(TfmIBBackUp::ExecuteUnattended(db, full, nullptr), IDCANCEL);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_TRUE(boxes.Boxes[0].Text.starts_with("Грешка при архивиране!\r\n")) << boxes.Boxes[0].Text;
    EXPECT_GT(boxes.Boxes[0].Text.size(), std::string("Грешка при архивиране!\r\n").size());

    // The operator's form stays open for another try.
    boxes.Boxes.clear();
    bool open = false;
    WhenModal<TfmIBBackUp>([&](TfmIBBackUp& form) {
        form.btnAction->click();
        open = form.isVisible();
        EXPECT_GT(form.MemoLines().size(), 2) << "the server's lines and its error";
        form.btnClose->click();
    });
    // The server removes what it could not write: the full disk again.
    std::filesystem::remove(full);
    std::filesystem::create_symlink("/dev/full", full);
    EXPECT_EQ(TfmIBBackUp::Execute(db, full, false, nullptr), IDCANCEL);
    EXPECT_TRUE(open);
    EXPECT_EQ(Texts(), "Грешка при архивиране!|");
}

TEST_F(ServiceForms, OnlySysdbaBacksUpAConnectedDatabase) {
    TIBDatabase closed;
    Target(closed, "none.fdb");
    EXPECT_EQ(TfmIBBackUp::Execute(closed, dir.File("x.gbk"), false, nullptr), IDABORT);
    EXPECT_EQ(Texts(), "Няма връзка с база данни:|");
    boxes.Boxes.clear();
    db.Params.SetValue("user_name", "clerk"); // as a login other than SYSDBA has it
    EXPECT_EQ(TfmIBBackUp::Execute(db, dir.File("x.gbk"), false, nullptr), IDCANCEL);
    EXPECT_EQ(Texts(), "Не сте администратор на системата!|");
    boxes.Boxes.clear();
    EXPECT_EQ(TfmIBBackUp::ExecuteUnattended(db, dir.File("x.gbk"), nullptr), IDCANCEL);
    EXPECT_EQ(Texts(), "");
    EXPECT_FALSE(FileExists(dir.File("x.gbk")));
}

TEST_F(ServiceForms, ARestoreIsLoggedAndReportedOnlyWhenTheServerFinishedIt) {
    const std::string file = dir.File("Arh.gbk");
    ASSERT_EQ(TfmIBBackUp::ExecuteUnattended(db, file, nullptr), IDOK);

    // Into a database that does not exist yet: restored, logged, attached.
    TIBDatabase copy;
    Target(copy, "COPY.FDB");
    EXPECT_EQ(TfmIBRestore::ExecuteUnattended(copy, file, nullptr), IDOK);
    EXPECT_EQ(Texts(), "Успешно възстановяване на базата!|");
    EXPECT_NE(Log().find("Извършено възстановяване на базата от " + file), std::string::npos) << Log();
    ASSERT_TRUE(copy.Connected());
    EXPECT_EQ(TableRows(copy, "Accounts"), TableRows(db, "Accounts"));

    // A file cut short: the server says nothing is wrong, but the database
    // it leaves is no whole restore.
    const std::string bytes = ReadFileBytes(file);
    const std::string cut = dir.File("Cut.gbk");
    WriteFileBytes(cut, bytes.substr(0, bytes.size() / 2));
    const std::string logBefore = Log();
    boxes.Boxes.clear();
    EXPECT_EQ(TfmIBRestore::ExecuteUnattended(copy, cut, nullptr), IDCANCEL);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_TRUE(boxes.Boxes[0].Text.starts_with("Грешка при възстановяване!\r\n")) << boxes.Boxes[0].Text;
    EXPECT_EQ(Log(), logBefore);

    // The operator's form shows its caption, the file, and stays open after a failure.
    boxes.Boxes.clear();
    bool open = false;
    WhenModal<TfmIBRestore>([&](TfmIBRestore& form) {
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Възстановяване на базата данни - backoffice 3.0.0.7"));
        EXPECT_EQ(form.btnAction->text(), QString::fromUtf8("&Възстановяване"));
        RenderToPng(form, "backoffice-restore");
        form.btnAction->click();
        open = form.isVisible();
        form.reject();
    });
    EXPECT_EQ(TfmIBRestore::Execute(copy, dir.File("missing.gbk"), true, nullptr), IDCANCEL);
    EXPECT_TRUE(open);
    EXPECT_EQ(Texts(), "Грешка при възстановяване!|");
    EXPECT_EQ(Log(), logBefore);
    copy.Close();
    DropTestDatabaseFile(dir.File("COPY.FDB"));
}

// An archive made before the schema's last generation: the restore brings
// the restored database up to date and keeps its documents as they were;
// one that cannot be brought up to date is restored and the operator told
// that it must be.
TEST_F(ServiceForms, ARestoredArchiveOfAnEarlierGenerationIsBroughtUpToDate) {
    ExecuteCommitted(db, "DELETE FROM Accounts");
    ExecuteCommitted(db, "DELETE FROM AccTypes");
    ExecuteSqlScript(db, EarlierGenerationScript());
    const std::string file = dir.File("Old.gbk");
    ASSERT_EQ(TfmIBBackUp::ExecuteUnattended(db, file, nullptr), IDOK);
    TIBDatabase copy;
    Target(copy, "OLD.FDB");
    EXPECT_EQ(TfmIBRestore::ExecuteUnattended(copy, file, nullptr), IDOK);
    EXPECT_EQ(Texts(), "Успешно възстановяване на базата!|");
    ASSERT_TRUE(copy.Connected());
    EXPECT_EQ(CommittedColumn(copy, "SELECT DB_Version FROM Config WHERE DB_Options = 'BACKOFFICE'"),
              std::vector<std::string>{std::to_string(kBackOfficeDbVersion)});
    EXPECT_EQ(CommittedColumn(copy, "SELECT COUNT(*) FROM FoldedPayments"), std::vector<std::string>{"0"});
    EXPECT_EQ(CommittedColumn(copy, "SELECT DiscSuma FROM DocCard WHERE TransID = 1"), std::vector<std::string>{"2.13"});
    EXPECT_NE(Log().find("Restored database brought up to date from version " +
                         std::to_string(kBackOfficeDbVersion - 1)),
              std::string::npos)
        << Log();
    copy.Close();
    DropTestDatabaseFile(dir.File("OLD.FDB"));

    // The name the upgrade gives its new index is taken already.
    ExecuteCommitted(db, "CREATE TABLE Other (AccID BIGINT)");
    ExecuteCommitted(db, "CREATE INDEX FoldedPayments_AccID_Data ON Other (AccID)");
    const std::string stuck = dir.File("Stuck.gbk");
    ASSERT_EQ(TfmIBBackUp::ExecuteUnattended(db, stuck, nullptr), IDOK);
    boxes.Boxes.clear();
    TIBDatabase other;
    Target(other, "STUCK.FDB");
    EXPECT_EQ(TfmIBRestore::ExecuteUnattended(other, stuck, nullptr), IDOK);
    EXPECT_EQ(Texts(), "Успешно възстановяване на базата!|Възстановената база данни е от по-стара версия на системата "
                       "и не можа да бъде обновена!|");
    ASSERT_TRUE(other.Connected());
    EXPECT_EQ(CommittedColumn(other, "SELECT DB_Version FROM Config WHERE DB_Options = 'BACKOFFICE'"),
              std::vector<std::string>{std::to_string(kBackOfficeDbVersion - 1)});
    other.Close();
    DropTestDatabaseFile(dir.File("STUCK.FDB"));
}

} // namespace
