// The database configuration form offscreen on a database of the test's own:
// forced writes and the sweep interval set through the server and read back.
#include "backoffice/admin/BoDBCfg.h"
#include "backoffice/ui/ConnectingNotice.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "platform/CodePage.h"
#include "tests/support/PaintProbe.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/Render.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WhenModal.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>

namespace {

class DatabaseConfig : public ::testing::Test {
protected:
    void SetUp() override {
        SetApplicationTitle("backoffice 3.0.0.7");
        target.Connect(db);
        settings = {"", 0, "", TestServer().Password, "SYSDBA", target.Path()};
    }
    std::string Texts() {
        std::string out;
        for (const auto& b : boxes.Boxes) out += b.Text.substr(0, b.Text.find('\r')) + "|";
        return out;
    }
    // What the database says of itself now, through a connection of its own.
    std::string Stored() {
        TIBDatabase check;
        target.Connect(check);
        return std::string(check.ForcedWrites() ? "ON " : "OFF ") + std::to_string(check.SweepInterval());
    }

    TTestDatabase target;
    TIBDatabase db;
    TDbConfigEdit settings;
    TRecordingMessageBoxSink boxes;
};

TEST_F(DatabaseConfig, ChangedSettingsAreSetOnTheServerAndUnchangedOnesStartNoService) {
    struct TCase {
        const char *ForcedWrites, *Sweep, *Dialect;
        int Runs;
        const char* Stored;
    } cases[] = {
        {"OFF", "20000", "3", 0, "OFF 20000"}, // as it is: no service
        {"ON", "20000", "3", 1, "ON 20000"},
        {"ON", "1234", "x", 1, "ON 1234"},     // a dialect that is no number: the main database's
        {"OFF", "0", "3", 2, "OFF 0"},
        {"OFF", "many", "3", 1, "OFF 20000"},  // a sweep interval that is no number: 20000
    };
    for (const TCase& c : cases) {
        int runs = -1;
        WhenModal<TfmIBDBCfg>([&](TfmIBDBCfg& form) {
            form.cbFW->setCurrentText(c.ForcedWrites);
            form.eSI->setText(c.Sweep);
            form.eSQLD->setText(c.Dialect);
            QTest::keyClick(form.eSI, Qt::Key_Return); // Enter is OK
            runs = form.ServiceRuns;
        });
        ASSERT_TRUE(TfmIBDBCfg::Execute(db, settings, nullptr)) << c.Stored << " " << Texts();
        EXPECT_EQ(runs, c.Runs) << c.Stored;
        EXPECT_EQ(Stored(), c.Stored);
        // OK prepared the main database with the settings; the main window connects it.
        EXPECT_EQ(db.DatabaseName, target.ConnectString());
        EXPECT_EQ(db.SQLDialect, 3);
        EXPECT_FALSE(db.Connected());
        db.Open();
    }
    EXPECT_EQ(Texts(), "");
}

TEST_F(DatabaseConfig, TheFormShowsTheDatabaseAndTestsAConnection) {
    WhenModal<TfmIBDBCfg>([&](TfmIBDBCfg& form) {
        EXPECT_EQ(form.windowTitle(), "backoffice 3.0.0.7");
        EXPECT_EQ(form.cbProt->count(), 4);
        EXPECT_EQ(form.cbProt->currentText(), "Local");
        EXPECT_FALSE(form.eSrv->isEnabled());
        EXPECT_EQ(form.eSQLD->text(), "3");
        EXPECT_EQ(form.cbFW->currentText(), "OFF");
        EXPECT_EQ(form.eSI->text(), "20000");
        RenderToPng(form, "backoffice-dbcfg");
        form.btnTest->click();
        form.cbProt->setCurrentText("TCP/IP");
        EXPECT_TRUE(form.eSrv->isEnabled());
        EXPECT_TRUE(form.lSrv->isEnabled());
        form.eSrv->setText("127.0.0.1");
        form.btnTest->click();
        form.cbProt->setCurrentText("NetBEUI");
        form.btnTest->click();
        form.feDB->setText(ToQString(target.Path() + ".none"));
        form.cbProt->setCurrentText("Local");
        form.btnOK->click();
        EXPECT_TRUE(form.isVisible()); // not kept: it does not open
        form.btnCancel->click();
    });
    EXPECT_FALSE(TfmIBDBCfg::Execute(db, settings, nullptr));
    EXPECT_EQ(Texts(), "Базата данни отворена успешно.|Базата данни отворена успешно.|"
                       "Грешка при отварянето на базата данни:|Грешка при отварянето на базата данни:|");
    EXPECT_TRUE(db.Connected()); // Cancel leaves the main database as it was
    EXPECT_EQ(settings.DatabaseName, target.Path());
}

TEST_F(DatabaseConfig, ATestOfAServerThatNeverAnswersEndsAtTheLimitWithTheWindowDrawn) {
    TTcpListener silent; // takes the connection, never answers
    db.ConnectTimeout = 2;
    // The wait draws the windows, and only that: the notice that the form
    // connects, naming the database, is seen where the painting runs.
    TPaintProbe probe;
    QString notice;
    probe.OnPaint = [&](int) {
        if (auto* shown = qobject_cast<TConnectingNotice*>(QApplication::activeModalWidget()))
            notice = shown->Text();
    };
    int paints = 0;
    std::chrono::steady_clock::duration waited{};
    WhenModal<TfmIBDBCfg>([&](TfmIBDBCfg& form) {
        form.cbProt->setCurrentText("TCP/IP");
        form.eSrv->setText(QString::fromStdString("127.0.0.1/" + std::to_string(silent.Port())));
        boxes.Boxes.clear();
        probe.Paints = 0;
        const auto start = std::chrono::steady_clock::now();
        form.btnTest->click();
        waited = std::chrono::steady_clock::now() - start;
        paints = probe.Paints;
        EXPECT_EQ(form.findChild<TConnectingNotice*>(), nullptr) << "the notice goes with the wait";
        form.reject();
    });
    EXPECT_FALSE(TfmIBDBCfg::Execute(db, settings, nullptr));
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_GE(paints, 5) << "the windows were drawn while the test waited";
    EXPECT_TRUE(notice.startsWith(QString::fromUtf8("Свързване с базата данни\n127.0.0.1/"))) << notice.toStdString();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Грешка при отварянето на базата данни:\r"
                                                      "Сървърът на базата данни не отговори до 2 секунди."});
    EXPECT_TRUE(db.Connected());
}

TEST_F(DatabaseConfig, ADatabaseThatCannotBeOpenedShowsTheDefaults) {
    settings.DatabaseName = target.Path() + ".none";
    WhenModal<TfmIBDBCfg>([&](TfmIBDBCfg& form) {
        EXPECT_EQ(form.eSQLD->text(), "");
        EXPECT_EQ(form.cbFW->currentText(), "ON");
        EXPECT_EQ(form.eSI->text(), "20000");
        form.reject();
    });
    EXPECT_FALSE(TfmIBDBCfg::Execute(db, settings, nullptr));
    settings.UserName = "clerk";
    EXPECT_FALSE(TfmIBDBCfg::Execute(db, settings, nullptr));
    EXPECT_EQ(Texts(), "Only user SYSDBA can perform this operation!|");
}

} // namespace
