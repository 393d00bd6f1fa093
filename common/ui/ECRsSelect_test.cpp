#include "common/ui/ECRsSelect.h"

#include "common/LanguageModules.h"
#include "common/MerovoMsg.h"
#include "platform/CodePage.h"
#include "tests/support/LanguageProbe.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class ECRsSelect : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = std::make_unique<TTestDatabase>();
        TIBDatabase conn;
        db_->Connect(conn);
        TIBTransaction t(conn, kTpbReadCommitted);
        t.StartTransaction();
        TIBSQL q(t);
        q.SetSQL("INSERT INTO Kasi (LogNo, ID, Model, Komentar) VALUES (:LogNo, :ID, :Model, :Komentar)");
        const std::tuple<int, int, int, const char*> rows[] = {
            {1, 5001, 3, "Каса 1"}, {2, 5002, 6, "Бар"}, {4, 5004, 11, "Кухня"}};
        for (const auto& [logNo, id, model, komentar] : rows) {
            q.ParamByName("LogNo").SetInteger(logNo);
            q.ParamByName("ID").SetInteger(id);
            q.ParamByName("Model").SetInteger(model);
            q.ParamByName("Komentar").SetString(Ansi(komentar));
            q.ExecQuery();
        }
        t.Commit();
    }
    static void TearDownTestSuite() { db_.reset(); }

    static std::unique_ptr<TTestDatabase> db_;
};
std::unique_ptr<TTestDatabase> ECRsSelect::db_;

TEcrSet Set(std::initializer_list<int> members) {
    TEcrSet s;
    for (int m : members) s.Include(m);
    return s;
}

// Runs `act` on the dialog once it shows; the dialog is closed afterwards
// whatever happened, so a failed expectation never leaves a test hanging.
void WhenShown(const std::function<void(TfmECRsSelect&)>& act) {
    QTimer::singleShot(0, [act] {
        auto* form = qobject_cast<TfmECRsSelect*>(QApplication::activeModalWidget());
        if (!form) {
            ADD_FAILURE() << "no selection dialog";
            return;
        }
        act(*form);
        if (form->isVisible()) form->reject();
    });
}

TEST_F(ECRsSelect, ListsKasiAndReturnsTheClickedSetAndPasswordOnOK) {
    TIBDatabase conn;
    db_->Connect(conn);
    std::string password = "pw1";
    TEcrSet chosen = Set({1, 9});
    WhenShown([](TfmECRsSelect& form) {
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Избор на каси"));
        ASSERT_EQ(form.dbgKasi->rowCount(), 3);
        EXPECT_EQ(form.dbgKasi->item(1, 1)->text(), "2");
        EXPECT_EQ(form.dbgKasi->item(1, 2)->text(), "5002");
        EXPECT_EQ(form.dbgKasi->item(1, 3)->text(), QString::fromUtf8("ЕЛКА 752-01"));
        EXPECT_EQ(form.dbgKasi->item(2, 3)->text(), "Model: 11");
        EXPECT_EQ(form.dbgKasi->item(0, 4)->text(), QString::fromUtf8("Каса 1"));
        EXPECT_FALSE(form.ePassWord->isVisibleTo(&form)); // Ctrl was not held
        form.dbgKasi->setCurrentCell(2, 1);
        QTest::keyClick(form.dbgKasi, Qt::Key_Space); // checks ECR 4
        form.ToggleRow(0);                            // unchecks ECR 1
        QDir().mkpath(QString::fromStdString(BuildDir() + "/renders"));
        form.grab().save(QString::fromStdString(BuildDir() + "/renders/TfmECRsSelect.png"));
        form.btnOK->click();
    });
    ASSERT_TRUE(TfmECRsSelect::Execute(conn, password, {}, Ansi("Избор на каси"), true, chosen));
    EXPECT_EQ(EcrSetToList(chosen), "0, 4"); // ECR 9 is not in Kasi
    EXPECT_EQ(password, "pw1");
}

TEST_F(ECRsSelect, CancelKeepsSetAndPassword) {
    TIBDatabase conn;
    db_->Connect(conn);
    std::string password = "pw1";
    TEcrSet chosen = Set({2});
    WhenShown([](TfmECRsSelect& form) {
        form.ToggleRow(0);
        form.ePassWord->setText("other");
        form.btnCancel->click();
    });
    EXPECT_FALSE(TfmECRsSelect::Execute(conn, password, {}, "x", true, chosen));
    EXPECT_EQ(EcrSetToList(chosen), "0, 2");
    EXPECT_EQ(password, "pw1");
}

TEST_F(ECRsSelect, PasswordFieldShowsWhenAskedAndIsTakenOnOK) {
    std::vector<TKasiRow> rows = {{1, 1, 3, ""}, {2, 2, 3, ""}};
    TfmECRsSelect form(std::make_unique<TEcrSelection>(rows, Set({1}), Set({2}), false), "old", true);
    form.show();
    EXPECT_TRUE(form.ePassWord->isVisible());
    EXPECT_TRUE(form.lblPassWord->isVisible());
    EXPECT_EQ(form.ePassWord->echoMode(), QLineEdit::Password);
    form.ToggleRow(1); // excluded
    EXPECT_EQ(EcrSetToList(form.Selection().Selection()), "0, 1");
    form.ePassWord->setText("new");
    EXPECT_EQ(form.Password(), "new");
}

TEST_F(ECRsSelect, NoConnectionOrNoEcrsGiveTheirMessagesAndNoDialog) {
    TRecordingMessageBoxSink boxes;
    TIBDatabase conn;
    conn.DatabaseName = "LocalHost:/nowhere.fdb";
    std::string password;
    TEcrSet chosen;
    EXPECT_FALSE(TfmECRsSelect::Execute(conn, password, {}, "x", true, chosen));
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Няма връзка с база данни:\r\nLocalHost:/nowhere.fdb");

    TTestDatabase empty;
    TIBDatabase emptyConn;
    empty.Connect(emptyConn);
    EXPECT_FALSE(TfmECRsSelect::Execute(emptyConn, password, {}, "x", true, chosen));
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[1].Text, "Няма описани касови апарати в БД");
}

TEST_F(ECRsSelect, AnOpenDialogRedrawsItsTextsWhenTheLanguageSwitches) {
    TTempDir dir;
    TLanguageModules modules(InstallLanguageProbe(dir, MEROVO_LANG_MODULES), dir.File("choice.ini"));
    modules.LoadAtStart();
    TfmECRsSelect form(std::make_unique<TEcrSelection>(std::vector<TKasiRow>{{1, 1, 3, ""}}, TEcrSet(), TEcrSet(), true),
                       "", false);
    form.show();
    ASSERT_EQ(modules.Activate("enu", true), laDone);
    QApplication::processEvents();
    EXPECT_EQ(form.dbgKasi->horizontalHeaderItem(2)->text(), "Ser. No");
    ASSERT_EQ(modules.Activate("bgr", true), laDone);
    QApplication::processEvents();
    EXPECT_EQ(form.dbgKasi->horizontalHeaderItem(2)->text(), QString::fromUtf8("Сер. No"));
}

} // namespace
