// The period closing form and the closed periods window offscreen, on a
// database and backup folder of the test's own: the server writes the
// period's file, and the window restores it into the side database.
#include "backoffice/admin/TBEndPeriod.h"
#include "backoffice/admin/TBEndedPer.h"

#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "backoffice/admin/PeriodClosing.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/DateTimeQt.h"
#include "platform/CodePage.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/Render.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WhenModal.h"

#include <QAction>
#include <QDateEdit>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace bo = backoffice;

namespace {

std::string Sql(TDateTime t) { return "'" + FormatDateTime("yyyy-mm-dd hh:nn:ss", t) + "'"; }
TDateTime Minutes(TDateTime t, int minutes) { return TDateTime(t.Value + minutes / 1440.0); }

class Periods : public ::testing::Test {
protected:
    void SetUp() override {
        SetApplicationTitle("backoffice 3.0.0.7");
        SetBoFormatSettings();
        ProgramLog().SetModulePath(dir.File("backoffice"));
        OpenLog();
        std::filesystem::create_directory(dir.File("Periods"));
        chmod(dir.File("Periods").c_str(), 0777);
        database.Connect(db);
        ExecuteCommitted(db, "INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'T')");
        for (int acc = 1; acc <= 3; ++acc)
            ExecuteCommitted(db, "INSERT INTO Accounts (AccID, AccType, Saldo) VALUES (" + std::to_string(acc) + ", 1, 10)");
    }
    void TearDown() override {
        CloseLog();
        SetFormatSettings("dd.mm.yyyy");
        DropTestDatabaseFile(dir.File("MEROVOPer.FDB"));
    }

    void Docs(TDateTime at) {
        for (int acc = 1; acc <= 3; ++acc)
            for (const char* suma : {"-20", "4.5"})
                ExecuteCommitted(db, "INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, CardID, EcrID, Suma, Data) "
                                     "VALUES (GEN_ID(tb_Doc_Id, 1), 1, " + std::to_string(acc) + ", 0, 5, 2, " + suma +
                                     ", " + Sql(at) + ")");
    }
    // A closing through the core, the server writing the period's file.
    void CloseAt(TDateTime end) {
        bo::TPeriodClosing closing(db);
        closing.Backup = [this](const std::string& file) {
            TIBBackupService svc;
            svc.DatabaseName = bo::SetupService(svc, db);
            svc.BackupFile = file;
            try {
                svc.Execute(nullptr);
                return true;
            } catch (const EIBError&) {
                return false;
            }
        };
        boxes.QueueAnswer(IDYES);
        ASSERT_TRUE(closing.Close(bo::ReadLastPeriod(db).PerId, bo::ReadLastPeriod(db).End, end,
                                  bo::PeriodFileName(db.DatabaseName, end)));
    }
    std::string Texts() {
        std::string out;
        for (const auto& b : boxes.Boxes) out += b.Text.substr(0, b.Text.find('\r')) + "|";
        return out;
    }

    TServerTempDir dir;
    TTestDatabase database{dir.File("MEROVO.FDB")};
    TIBDatabase db;
    TRecordingMessageBoxSink boxes;
};

TEST_F(Periods, TheFormProposesThePeriodAndStaysOpenAfterAFailedBackup) {
    Docs(Minutes(Now(), -300));
    const std::string full = dir.File("Periods/Full.gbk");
    std::filesystem::create_symlink("/dev/full", full);
    const TDateTime end = bo::WholeSeconds(Minutes(Now(), -60));
    bool stayed = false;
    WhenModal<TfmTBEndPeriod>([&](TfmTBEndPeriod& form) {
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Приключване на период"));
        EXPECT_EQ(form.StartMoment(), bo::FirstPeriodStart());
        EXPECT_FALSE(form.dtpOtDate->isEnabled());
        EXPECT_LT(std::fabs(form.EndMoment() - Now()) * 86400, 120.0);
        const std::string proposed = form.ArhFile();
        EXPECT_EQ(proposed, dir.File("Periods/Per" + FormatDateTime("ddmmyyyyhhnnss", form.EndMoment()) + ".gbk"));
        RenderToPng(form, "backoffice-endperiod");

        form.SetEndMoment(end);
        form.feArhFile->setText(ToQString(full));
        boxes.QueueAnswer(IDYES);
        form.BitBtnOK->click();
        stayed = form.isVisible();
        form.feArhFile->setText(ToQString(proposed));
        boxes.QueueAnswer(IDYES);
        form.BitBtnOK->click();
        if (form.isVisible()) {
            ADD_FAILURE() << "the closing with a good file left the form open";
            form.reject();
        }
    });
    TfmTBEndPeriod::Execute(db, nullptr);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(Texts(), "Потвърдете приключването на периода!|Грешка при архивиране!|Грешка при архивиране!|"
                       "Потвърдете приключването на периода!|Успешно приключен период.|");
    const bo::TLastPeriod last = bo::ReadLastPeriod(db);
    EXPECT_EQ(last.PerId, 1); // the failed try's row went again
    EXPECT_EQ(last.End, end);
}

TEST_F(Periods, EnterInTheDialogAsksToCloseAndTheQuestionDefaultsToNo) {
    Docs(Minutes(Now(), -300));
    WhenModal<TfmTBEndPeriod>([&](TfmTBEndPeriod& form) {
        form.SetEndMoment(bo::WholeSeconds(Minutes(Now(), -60)));
        boxes.QueueAnswer(IDNO);
        form.dtpDoTime->setFocus();
        QTest::keyClick(form.dtpDoTime, Qt::Key_Return);
        EXPECT_TRUE(form.isVisible()); // No: nothing closed, the dialog stays
        form.reject();
    });
    TfmTBEndPeriod::Execute(db, nullptr);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Потвърдете приключването на периода!");
    EXPECT_EQ(boxes.Boxes[0].Buttons, unsigned(MBB_YES | MBB_NO));
    EXPECT_TRUE(boxes.Boxes[0].Flags & MB_DEFBUTTON2) << "No is the default";
    EXPECT_EQ(bo::ReadLastPeriod(db).PerId, 0) << "no period closed";
}

// The connection went while the form was open: said in the owner's words,
// and nothing is asked once it is known.
TEST_F(Periods, ALostConnectionIsSaidAndNothingIsAsked) {
    WhenModal<TfmTBEndPeriod>([&](TfmTBEndPeriod& form) {
        form.SetEndMoment(bo::WholeSeconds(Minutes(Now(), -60)));
        CutAttachment(db);
        form.BitBtnOK->click();
        EXPECT_TRUE(form.isVisible());
        form.reject();
    });
    TfmTBEndPeriod::Execute(db, nullptr);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Връзката с базата данни е прекъсната!\r\n"
                                   "Затворете прозореца; следващата операция от главния прозорец ще се свърже отново.");
}

TEST_F(Periods, OnlySysdbaClosesAConnectedDatabase) {
    TIBDatabase closed;
    closed.DatabaseName = db.DatabaseName;
    TfmTBEndPeriod::Execute(closed, nullptr);
    db.Params.SetValue("user_name", "Clerk");
    TfmTBEndPeriod::Execute(db, nullptr);
    EXPECT_EQ(Texts(), "Няма връзка с база данни:|Не сте администратор на системата!|");
}

TEST_F(Periods, ARemoteDatabasesFileIsTheServersAndIsNotBrowsed) {
    db.Close();
    db.DatabaseName = "127.0.0.1:" + dir.File("MEROVO.FDB");
    db.Open();
    WhenModal<TfmTBEndPeriod>([&](TfmTBEndPeriod& form) {
        EXPECT_EQ(form.ArhFile(), dir.File("Periods/Per" + FormatDateTime("ddmmyyyyhhnnss", form.EndMoment()) + ".gbk"));
        form.feArhFileButton->click(); // no file dialog: the file is on the server
        EXPECT_EQ(QApplication::activeModalWidget(), &form);
        form.reject();
    });
    TfmTBEndPeriod::Execute(db, nullptr);
}

// Report entries that record what they were given.
struct TReportCalls {
    std::vector<std::string> Lines;
    TBackOfficeForms Forms() {
        TBackOfficeForms f;
        f.Period = [this](TIBDatabase& db, TPeriodLayout, TPeriodChoice& c, QWidget*) {
            Lines.push_back(std::string("Period ") + (db.DatabaseName.ends_with("MEROVOPer.FDB") ? "side" : "main") + " " +
                            (db.Connected() ? "connected" : "closed") + " " + FormatDateTime("yyyy-mm-dd", c.MinFrom) +
                            " " + FormatDateTime("yyyy-mm-dd", c.MaxTo));
            return true;
        };
        auto report = [this](const char* name) {
            return [this, name](TIBDatabase&, TPeriodLayout, const TPeriodChoice&, QWidget*) { Lines.push_back(name); };
        };
        f.DetailSpr = report("DetailSpr");
        f.KratkaSpr = report("KratkaSpr");
        f.DiscDetailSpr = report("DiscDetailSpr");
        return f;
    }
};

TEST_F(Periods, TheClosedPeriodsFileIsRestoredIntoTheSideDatabaseWithEverythingTheClosingRemoved) {
    const TDateTime first = bo::WholeSeconds(Minutes(Now(), -120)), second = bo::WholeSeconds(Minutes(Now(), -60));
    Docs(Minutes(first, -30));
    SetFormatSettings("dd.mm.yyyy"); // as the window shows moments
    const std::vector<std::string> documents = TableRows(db, "DocCard");
    SetBoFormatSettings();
    CloseAt(first);
    ASSERT_EQ(TableRows(db, "DocCard").size(), 3u); // one carried document per account
    Docs(Minutes(second, -30));
    CloseAt(second);
    boxes.Boxes.clear();

    TReportCalls calls;
    std::vector<std::string> labels;
    WhenModal<TfmTBEndedPer>([&](TfmTBEndedPer& form) {
        EXPECT_EQ(FormatSettings().ShortDateFormat, "dd.mm.yyyy");
        EXPECT_EQ(form.dbPerDB.DatabaseName, "LocalHost:" + dir.File("MEROVOPer.FDB"));
        EXPECT_EQ(form.qryCurrPers.RecordCount(), 2);
        labels.push_back(form.lblLoadedPer->text().toStdString());
        // Nothing loaded: the limited detailed report says so, the others reach a closed side database.
        form.Action("miDetailed")->trigger();
        form.Action("miDiscDetailSpr")->trigger();
        EXPECT_FALSE(form.Action("miSalda")->isEnabled()); // no such report here

        form.qryCurrPers.First();
        form.btnOK->click();
        labels.push_back(form.lblLoadedPer->text().toStdString());
        form.Action("miObobshtena")->trigger();
        RenderToPng(form, "backoffice-endedper");
        form.qryCurrPers.Last();
        form.Action("miLoadPeriod")->trigger();
        labels.push_back(form.lblLoadedPer->text().toStdString());
        form.Action("miDiscDetailSpr")->trigger();
        // The first period's file holds every document the first closing removed.
        form.qryCurrPers.First();
        form.btnOK->click();
        EXPECT_EQ(TableRows(form.dbPerDB, "DocCard"), documents);
        EXPECT_EQ(TableRows(form.dbPerDB, "TBPeriods").size(), 1u);
        form.btnCancel->click();
    });
    EXPECT_TRUE(TfmTBEndedPer::Execute(db, calls.Forms(), nullptr));
    EXPECT_EQ(FormatSettings().ShortDateFormat, "dd.mm.yy");
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0], "Няма зареден период");
    EXPECT_EQ(labels[1], "Период No:1 от:01.01.2000 до:" + Win1251ToUtf8([&] {
                             SetFormatSettings("dd.mm.yyyy");
                             std::string t = DateTimeToStr(first);
                             SetBoFormatSettings();
                             return t;
                         }()));
    EXPECT_TRUE(labels[2].starts_with("Период No:2 от:")) << labels[2];
    EXPECT_EQ(Texts(), "Няма зареден период.|Успешно възстановяване на базата!|Успешно възстановяване на базата!|"
                       "Успешно възстановяване на базата!|");
    const std::string limits = FormatDateTime("yyyy-mm-dd", bo::FirstPeriodStart()) + " " +
                               FormatDateTime("yyyy-mm-dd", first);
    EXPECT_EQ(calls.Lines, (std::vector<std::string>{"Period side closed 1899-12-30 1899-12-30", "DiscDetailSpr",
                                                      "Period side connected " + limits, "KratkaSpr",
                                                      "Period side connected 1899-12-30 1899-12-30",
                                                      "DiscDetailSpr"}));
}

TEST_F(Periods, AMissingLocalFileIsAskedForAndCancellingLoadsNothing) {
    ExecuteCommitted(db, "INSERT INTO TBPeriods (PerId, FromDateTime, ToDateTime, PerFile) VALUES (1, '2000-01-01', "
                         "'2024-01-01', '" + dir.File("Periods/gone.gbk") + "')");
    bool asked = false;
    WhenModal<TfmTBEndedPer>([&](TfmTBEndedPer& form) {
        WhenModal<QFileDialog>([&](QFileDialog& dialog) {
            asked = true;
            EXPECT_EQ(dialog.defaultSuffix(), "gbk");
            dialog.reject();
        });
        form.btnOK->click();
        EXPECT_EQ(form.lblLoadedPer->text().toStdString(), "Няма зареден период");
        form.reject();
    });
    EXPECT_FALSE(TfmTBEndedPer::Execute(db, {}, nullptr));
    EXPECT_TRUE(asked);
    EXPECT_EQ(Texts(), "");
}

// A closing that could not tidy up after itself (no connection to be had)
// left its row without a file: no list shows it as closed, and the next
// opening of the form removes it and starts from the period before.
TEST_F(Periods, TheRowOfAClosingThatDidNotEndIsNeverTakenForAClosedPeriod) {
    const TDateTime first = bo::WholeSeconds(Minutes(Now(), -120)), second = bo::WholeSeconds(Minutes(Now(), -60));
    CloseAt(first);
    ExecuteCommitted(db, "INSERT INTO TBPeriods (PerId, FromDateTime, ToDateTime) VALUES (2, " + Sql(first) + ", " +
                             Sql(second) + ")");
    WhenModal<TfmTBEndedPer>([&](TfmTBEndedPer& form) {
        EXPECT_EQ(form.qryCurrPers.RecordCount(), 1);
        form.btnCancel->click();
    });
    TfmTBEndedPer::Execute(db, {}, nullptr);

    WhenModal<TfmTBEndPeriod>([&](TfmTBEndPeriod& form) {
        EXPECT_EQ(form.StartMoment(), first);
        form.reject();
    });
    TfmTBEndPeriod::Execute(db, nullptr);
    EXPECT_EQ(CommittedColumn(db, "SELECT LIST(PerId) FROM TBPeriods"), std::vector<std::string>{"1"});
}

} // namespace
