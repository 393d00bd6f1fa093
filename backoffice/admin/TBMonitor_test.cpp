// The transaction monitor offscreen on the real server: the view read again
// on the database's event, refusals in red, amounts as the operator reads
// them, rows fetched as the grid scrolls.
#include "backoffice/admin/TBMonitor.h"

#include "backoffice/JpegPhoto.h"
#include "backoffice/TBConst.h"
#include "backoffice/ui/DBJpgImg.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/db/DBGrid.h"
#include "platform/CodePage.h"
#include "tests/support/Render.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WaitFor.h"

#include <QBrush>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Monitor : public ::testing::Test {
protected:
    void SetUp() override {
        SetApplicationTitle("backoffice 3.0.0.7");
        database.Connect(db);
        database.Connect(ecr); // the card service's own connection
        Exec("INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'T')");
        Exec("INSERT INTO Accounts (AccID, AccType, Saldo) VALUES (12, 1, 100)");
        Exec(Ansi("INSERT INTO Kasi (LogNo, ID, Model, Komentar) VALUES (1, 501, 1, 'Каса бар')"));
        TIBTransaction t(ecr, kTpbReadCommitted);
        t.StartTransaction();
        TIBSQL q(t);
        q.SetSQL("INSERT INTO Members (AccID, AccMemID, Name, AbonImage) VALUES (12, :M, :Name, :Photo)");
        QImage photo(kPhotoWidth, kPhotoHeight, QImage::Format_RGB32);
        photo.fill(QColor(40, 120, 200));
        for (int m : {0, 1}) {
            q.ParamByName("M").SetInteger(m);
            q.ParamByName("Name").SetString(Ansi(m == 0 ? "Иван Петров" : "Мария Петрова"));
            q.ParamByName("Photo").SetString(EncodeJpeg(photo, kPhotoQuality));
            q.ExecQuery();
        }
        t.Commit();
        Exec("INSERT INTO Cards (CardID, CardNum, AccID, AccMemID) VALUES (7, '0000777', 12, 1)");
    }

    void Exec(const std::string& sql) { ExecuteCommitted(ecr, sql); }
    void Payment(int docType, const std::string& suma, const std::string& at) {
        Exec("INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, CardID, EcrID, Suma, Data) VALUES "
             "(GEN_ID(tb_Doc_Id, 1), " + std::to_string(docType) + ", 12, 1, 7, 501, " + suma + ", '" + at + "')");
    }
    QString Cell(TfmTBMonitor& m, int row, int column, int role = Qt::DisplayRole) {
        return m.Model.data(m.Model.index(row, column), role).toString();
    }
    QColor Ink(TfmTBMonitor& m, int row) {
        return m.Model.data(m.Model.index(row, 0), Qt::ForegroundRole).value<QBrush>().color();
    }
    QString Value(TfmTBMonitor& m, const char* field) {
        return m.findChild<QLabel*>(QString("dbt") + field)->text();
    }

    TTestDatabase database;
    TIBDatabase db, ecr;
};

TEST_F(Monitor, ACommittedOperationComesOnTopWithItsTextsAndColours) {
    Payment(1, "12.50", "2024-05-01 10:00:00");
    Payment(70, "3", "2024-05-01 10:01:00");
    TfmTBMonitor monitor(db);
    monitor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&monitor));
    EXPECT_EQ(monitor.windowTitle(), QString::fromUtf8("backoffice 3.0.0.7 - Монитор събития"));
    ASSERT_EQ(monitor.Model.rowCount(), 2);
    // Newest first; money shown as the change of the balance, bonus as it is.
    EXPECT_EQ(Cell(monitor, 0, 4), "3.00");
    EXPECT_EQ(Cell(monitor, 1, 4), "-12.50");
    EXPECT_EQ(Ink(monitor, 0), QColor(Qt::black));
    EXPECT_EQ(Value(monitor, "AbonName"), QString::fromUtf8("Мария Петрова"));
    EXPECT_EQ(Value(monitor, "TitulName"), QString::fromUtf8("Иван Петров"));
    EXPECT_EQ(Value(monitor, "EcrKomentar"), QString::fromUtf8("Каса бар"));
    EXPECT_EQ(Value(monitor, "CardNum"), "0000777");
    EXPECT_EQ(monitor.lblCOP->text(), ToQString(DocTypeName(70)));
    EXPECT_EQ(monitor.lblResult->text(), ToQString(AuthResultName(0)));
    EXPECT_TRUE(monitor.AbJpgImage->PhotoPresent());
    EXPECT_TRUE(monitor.AbJpgImage->Stretch());

    // The hourglass shows while the operator moves to another row, and goes after.
    std::vector<int> cursors;
    TDataLink probe;
    probe.OnScroll = [&] {
        const QCursor* c = QGuiApplication::overrideCursor();
        cursors.push_back(c ? c->shape() : -1);
    };
    probe.SetDataSet(&monitor.qrEvents);
    monitor.dbgEvents->setCurrentIndex(monitor.Model.index(1, 0));
    EXPECT_EQ(cursors, std::vector<int>{Qt::WaitCursor});
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(monitor.lblCOP->text(), ToQString(DocTypeName(1)));
    probe.SetDataSet(nullptr);

    // The card service commits a refusal: it comes on top, in red.
    Exec("INSERT INTO EventCard (TransID, AccID, AccMemID, CardID, EcrID, Suma, DocType, ErrCode, Data) VALUES "
         "(GEN_ID(tb_Doc_Id, 1), 12, 1, 7, 501, 40, 1, 12, CURRENT_TIMESTAMP)");
    ASSERT_TRUE(WaitFor([&] { return monitor.Model.rowCount() == 3; }));
    EXPECT_EQ(Ink(monitor, 0), QColor(Qt::red));
    EXPECT_EQ(Ink(monitor, 1), QColor(Qt::black));
    EXPECT_EQ(Cell(monitor, 0, 7), "12");
    EXPECT_EQ(monitor.lblResult->text(), ToQString(AuthResultName(12)));
    RenderToPng(monitor, "backoffice-monitor");

    // An operation without a name leaves the caption empty.
    Payment(48, "1", "2024-06-01 00:00:00");
    ASSERT_TRUE(WaitFor([&] { return monitor.Model.rowCount() == 4; }));
    monitor.qrEvents.First(); // the refusal, then the operation of type 48
    monitor.qrEvents.Next();
    EXPECT_EQ(monitor.qrEvents.FieldByName("DocType").AsInteger(), 48);
    EXPECT_EQ(monitor.lblCOP->text(), "");
}

// The panel above shows the first row as the grid does, from the start;
// no column of the grid cuts its value short, an ECR's serial number included.
TEST_F(Monitor, ThePanelShowsAmountsAsTheGridDoesAndNoColumnCutsItsValue) {
    Exec("INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, CardID, EcrID, Suma, Discount, "
         "Data) VALUES (GEN_ID(tb_Doc_Id, 1), 1, 12, 1, 7, 1000123456, 10, 5, '2024-05-01 "
         "10:00:00')");
    TfmTBMonitor monitor(db);
    monitor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&monitor));
    ASSERT_EQ(monitor.Model.rowCount(), 1);
    EXPECT_EQ(Value(monitor, "Suma"), "-10.00");
    EXPECT_EQ(Value(monitor, "Suma"), Cell(monitor, 0, 4));
    EXPECT_EQ(Value(monitor, "Discount"), Cell(monitor, 0, 5));
    EXPECT_EQ(Value(monitor, "EcrId"), "1000123456");
    const QFontMetrics metrics = monitor.dbgEvents->fontMetrics();
    // The room a cell's text has: the column less the cell's margins.
    const int margins =
        2 * (monitor.dbgEvents->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 1;
    for (int c = 0; c < monitor.Model.columnCount(); ++c) {
        const QString text = Cell(monitor, 0, c);
        const QString title = monitor.Model.headerData(c, Qt::Horizontal).toString();
        EXPECT_GE(monitor.dbgEvents->columnWidth(c) - margins,
                  std::max(metrics.horizontalAdvance(text), metrics.horizontalAdvance(title)))
            << title.toStdString() << ": " << text.toStdString();
    }
}

TEST_F(Monitor, TheGridFetchesRowsAsItScrollsOlderOnesComeOnDemandAndTheEventsSurviveAReconnect) {
    Exec("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 250) DO BEGIN "
         "INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, CardID, EcrID, Suma, Data) VALUES "
         "(GEN_ID(tb_Doc_Id, 1), 1, 12, 1, 7, 501, 1, DATEADD(:I MINUTE TO TIMESTAMP '2024-01-01 00:00:00')); "
         "I = I + 1; END END");
    TfmTBMonitor monitor(db);
    monitor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&monitor));
    const int first = monitor.Model.rowCount();
    EXPECT_LT(first, 250);
    EXPECT_TRUE(monitor.qrEvents.CanFetchMore());
    QScrollBar* bar = monitor.dbgEvents->verticalScrollBar();
    ASSERT_TRUE(WaitFor([&] {
        bar->setValue(bar->maximum());
        return monitor.Model.rowCount() == TfmTBMonitor::kMonitorPage;
    }));
    EXPECT_FALSE(monitor.qrEvents.CanFetchMore());
    EXPECT_EQ(monitor.lblShown->text(), QString::fromUtf8("Последните 200 операции"));
    // The older ones on demand; the operator goes on from the first of them.
    monitor.btnOlder->click();
    EXPECT_EQ(monitor.lblShown->text(), QString::fromUtf8("Последните 400 операции"));
    EXPECT_EQ(monitor.qrEvents.RecNo(), TfmTBMonitor::kMonitorPage + 1);
    EXPECT_EQ(monitor.qrEvents.FieldByName("Data").AsString(), "01.01.2024 00:49:00"); // the 201st newest
    ASSERT_TRUE(WaitFor([&] {
        bar->setValue(bar->maximum());
        return monitor.Model.rowCount() == 250;
    }));

    // A restore or a new configuration closes the connection and opens it again.
    db.Close();
    db.Open();
    Payment(1, "99", "2030-01-01 00:00:00");
    ASSERT_TRUE(WaitFor([&] { return monitor.Model.rowCount() > 0 && Cell(monitor, 0, 4) == "-99.00"; }));

    // Hidden, it reads nothing; shown again, it reads the view anew.
    QTest::keyClick(&monitor, Qt::Key_Escape);
    EXPECT_FALSE(monitor.isVisible());
    EXPECT_FALSE(monitor.qrEvents.Active());
    Payment(1, "5", "2031-01-01 00:00:00");
    QCoreApplication::processEvents();
    EXPECT_FALSE(monitor.qrEvents.Active());
    monitor.show();
    ASSERT_TRUE(monitor.qrEvents.Active());
    EXPECT_EQ(Cell(monitor, 0, 4), "-5.00");
    EXPECT_EQ(monitor.lblShown->text(), QString::fromUtf8("Последните 200 операции"));
}

// A long history: 300,000 payments, one a minute back from the new year,
// and 5,000 refusals, one an hour from 30 seconds before it. The window and
// each alert read the rows they show, never the history.
TEST_F(Monitor, TheNewestPageAndEachAlertReadTheirRowsNotTheHistory) {
    Exec("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 300000) DO BEGIN "
         "INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, CardID, EcrID, Suma, Data) VALUES "
         "(GEN_ID(tb_Doc_Id, 1), 1, 12, 1, 7, 501, 1, DATEADD(-:I MINUTE TO TIMESTAMP '2026-01-01 00:00:00')); "
         "IF (I < 5000) THEN INSERT INTO EventCard (TransID, AccID, AccMemID, CardID, EcrID, Suma, DocType, "
         "ErrCode, Data) VALUES (GEN_ID(tb_Doc_Id, 1), 12, 1, 7, 501, 40, 1, 9, "
         "DATEADD(-:I * 3600 - 30 SECOND TO TIMESTAMP '2026-01-01 00:00:00')); "
         "I = I + 1; END END");
    TfmTBMonitor monitor(db);
    std::int64_t before = RowsRead(db).All();
    monitor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&monitor));
    monitor.qrEvents.FetchMore(true);
    // With its card, register and two members a row; sorting the history read 305,000.
    EXPECT_LT(RowsRead(db).All() - before, 3000);
    // The newest 200: 196 payments down to 3 hours 15 minutes before, and
    // the 4 refusals among them.
    ASSERT_EQ(monitor.qrEvents.RecordCount(), TfmTBMonitor::kMonitorPage);
    int refusals = 0;
    for (int row = 0; row < monitor.Model.rowCount(); ++row) refusals += Cell(monitor, row, 7) != "0";
    EXPECT_EQ(refusals, 4);
    EXPECT_EQ(Cell(monitor, 199, 0), "31.12.2025 20:45:00");

    // A payment now, and one the card service commits after it though it
    // began earlier (half an hour before the new year): each comes in.
    before = RowsRead(db).All();
    Payment(1, "7", "2026-01-02 10:00:00");
    ASSERT_TRUE(WaitFor([&] { return Cell(monitor, 0, 4) == "-7.00"; }));
    Payment(1, "8", "2025-12-31 23:30:30");
    ASSERT_TRUE(WaitFor([&] { return Cell(monitor, 32, 4) == "-8.00"; }));
    monitor.qrEvents.FetchMore(true);
    EXPECT_LT(RowsRead(db).All() - before, 6000);
    EXPECT_EQ(Cell(monitor, 31, 0), "31.12.2025 23:31:00");
    EXPECT_EQ(Cell(monitor, 33, 0), "31.12.2025 23:30:00");
}

} // namespace
