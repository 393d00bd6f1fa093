#include "tillserver/ui/Access.h"
#include "tillserver/ui/EcrSearch.h"
#include "tillserver/ui/EcrSrvStatus.h"
#include "tillserver/ui/LangSel.h"
#include "tillserver/ui/Offset.h"
#include "tillserver/ui/Ports.h"
#include "tillserver/ui/TestLine.h"

#include "common/MerovoMsg.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"
#include "tests/support/Render.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// --- Access ------------------------------------------------------------------

TEST(Access, TwoDifferentServerPasswordsAreRefusedAndTwoEmptyOnesClearIt) {
    TRecordingMessageBoxSink boxes;
    TSrvSettingsRecord record = DefaultSrvSettings();
    TfmAccess form(record);
    form.show();
    RenderToPng(form, "TfmAccess");
    form.eNewPW->setText("one");
    form.eVerify->setText("two");
    form.BitBtnOK->click();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Bad verification!");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.focusWidget(), form.eNewPW);

    form.eNewPW->clear();
    form.eVerify->clear();
    form.BitBtnOK->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.NewPassword(), "");
}

TEST(Access, EnterWalksToOkAndEveryEditKeepsNineCharacters) {
    TRecordingMessageBoxSink boxes;
    TSrvSettingsRecord record = DefaultSrvSettings();
    TfmAccess form(record);
    form.show();
    QTest::keyClicks(form.eNewPW, "abcdefghijkl");
    EXPECT_EQ(form.eNewPW->text(), "abcdefghi");
    QTest::keyClick(form.eNewPW, Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.eVerify);
    QTest::keyClicks(form.eVerify, "abcdefghi");
    QTest::keyClick(form.eVerify, Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.BitBtnOK);
    QTest::keyClick(form.BitBtnOK, Qt::Key_Return);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.NewPassword(), "abcdefghi");
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST(Access, SetPasswordsApplyAtOnceAndStayOnCancel) {
    TSrvSettingsRecord record = DefaultSrvSettings();
    TfmAccess form(record);
    form.show();
    EXPECT_EQ(form.cbSetNo->currentText(), "1");
    QTest::keyClicks(form.eSetPW, "twelve chars");
    QTest::keyClick(form.eSetPW, Qt::Key_Return);
    EXPECT_EQ(record.SetPassword(1).Get(), "twelve ch");

    form.cbSetNo->setCurrentIndex(13);
    EXPECT_TRUE(form.eSetPW->text().isEmpty());
    form.eSetPW->setText("s14");
    form.BitBtnSetPWOK->click();
    form.BitBtnCancel->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(record.SetPassword(14).Get(), "s14");
    EXPECT_EQ(record.SetPassword(2).Get(), "");
}

// --- Offset ------------------------------------------------------------------

TEST(Offset, OnlyANumberAboveZeroIsTaken) {
    TRecordingMessageBoxSink boxes;
    TfmOffset form(42);
    form.show();
    RenderToPng(form, "TfmOffset");
    EXPECT_EQ(form.eOffset->text(), "42");
    for (const char* bad : {"0", "x", "-5", ""}) {
        boxes.Boxes.clear();
        form.eOffset->setText(bad);
        form.BitBtnOK->click();
        ASSERT_EQ(boxes.Boxes.size(), 1u) << bad;
        EXPECT_EQ(boxes.Boxes[0].Text, "Bad number!");
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.Counter(), 42);
    }
    form.eOffset->setText("1000");
    form.BitBtnOK->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Counter(), 1000);
}

// --- Ports -------------------------------------------------------------------

TEST(Ports, ShowsTheSettingsAndAnUnknownSpeedAs4800) {
    TfmPorts form({"COM2", 57600, 5001}, {"COM1", "COM2", "/dev/ttyUSB0"});
    form.show();
    RenderToPng(form, "TfmPorts");
    EXPECT_EQ(form.cbComPort->currentText(), "COM2");
    EXPECT_EQ(form.cbSpeed->currentText(), "4800");
    EXPECT_EQ(form.cbSpeed->count(), 8);
    EXPECT_EQ(form.eIPPort->text(), "5001");
}

TEST(Ports, EveryFieldIsCheckedBeforeAnyIsTaken) {
    TRecordingMessageBoxSink boxes;
    const TPortsChoice current{"COM9", 9600, 4999};
    {
        // A port that is not listed: nothing selected, nothing stored.
        TfmPorts form(current, {"COM1", "COM2"});
        form.show();
        EXPECT_EQ(form.cbComPort->currentIndex(), -1);
        form.BitBtnOK->click();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.focusWidget(), form.cbComPort);
        EXPECT_EQ(form.Choice().Port, "COM9");
    }
    for (const char* bad : {"0", "65536", "x"}) {
        TfmPorts form(current, {"COM1", "COM9"});
        form.show();
        form.cbSpeed->setCurrentText("38400");
        form.eIPPort->setText(bad);
        form.BitBtnOK->click();
        EXPECT_TRUE(form.isVisible()) << bad;
        EXPECT_EQ(form.focusWidget(), form.eIPPort);
        EXPECT_EQ(form.Choice().Speed, 9600u) << "the speed stays with the rest";
    }
    EXPECT_EQ(boxes.Boxes.size(), 4u);
    TfmPorts form(current, {"COM1", "COM9"});
    form.show();
    form.cbComPort->setCurrentText("COM1");
    form.cbSpeed->setCurrentText("38400");
    form.eIPPort->setText("5002");
    form.BitBtnOK->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Choice().Port, "COM1");
    EXPECT_EQ(form.Choice().Speed, 38400u);
    EXPECT_EQ(form.Choice().TcpPort, 5002);
}

// --- Code table --------------------------------------------------------------

TEST(LangSel, TheCurrentTableAgainEndsAsCancelled) {
    TfmLangSel form(1);
    form.show();
    RenderToPng(form, "TfmLangSel");
    EXPECT_EQ(form.lblCurrLng->text(), "Current code table: Bulgarian");
    ASSERT_EQ(form.lbAllLangs->count(), 11);
    EXPECT_EQ(form.lbAllLangs->currentRow(), 0);
    form.BitBtnOK->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);

    TfmLangSel other(1);
    other.show();
    other.lbAllLangs->setCurrentRow(2);
    other.BitBtnOK->click();
    EXPECT_EQ(other.result(), QDialog::Accepted);
    EXPECT_EQ(other.Table(), 3);
}

// --- Status window -----------------------------------------------------------

// A server whose status the test sets: the dispatcher that fills it is not
// part of this window.
class TStatusSource : public TServerCore {
public:
    void Start(const TServerStartParams&) override {}
    void Stop() override {}
    bool Running() const override { return false; }
    TServerStatus RefreshStatus() override {
        ++Refreshes;
        return Status;
    }
    std::mutex& DispatcherLock() override { return lock_; }
    std::optional<std::size_t> LetGoKept(int ecr) override {
        LetGo.push_back(ecr);
        return LetGoAnswer;
    }

    TServerStatus Status;
    int Refreshes = 0;
    std::vector<int> LetGo;
    std::optional<std::size_t> LetGoAnswer;

private:
    std::mutex lock_;
};

QString Cell(QTableWidget* grid, int row, int column) {
    QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

TEST(EcrSrvStatus, WithoutServedEcrsTheGridHasOneEmptyRowAndTheIndicatorIsRed) {
    TStatusSource core;
    TfmEcrSrvStatus form(core);
    form.show();
    EXPECT_EQ(form.sgECRs->rowCount(), 1);
    EXPECT_EQ(Cell(form.sgECRs, 0, 0), "");
    EXPECT_EQ(form.sgECRs->horizontalHeaderItem(3)->text(), "SET:ID");
    EXPECT_EQ(form.shIndicator->Colour(), TfmEcrSrvStatus::kRed);
    EXPECT_TRUE(form.tmrDisplay->isActive());
    EXPECT_FALSE(form.lblJournalFault->isVisible());
    core.Status.JournalFault = "Too many open files";
    form.UpdateMonitor();
    EXPECT_TRUE(form.lblJournalFault->isVisible()) << "a journal that cannot be written is said";
    EXPECT_TRUE(form.lblJournalFault->text().contains("(Too many open files)")) << form.lblJournalFault->text().toStdString();
    core.Status.JournalFault.clear();
    form.UpdateMonitor();
    EXPECT_FALSE(form.lblJournalFault->isVisible());
    form.hide();
    EXPECT_FALSE(form.tmrDisplay->isActive());
}

// The registers with kept sales records, how many and since when; the
// records of one that nobody posts go only after the operator confirmed a
// question that names how many.
TEST(EcrSrvStatus, KeptRecordsAreShownAndLetGoOnlyAfterAConfirmationThatCountsThem) {
    TRecordingMessageBoxSink boxes;
    TStatusSource core;
    core.Status.Kept = {{.Ecr = 3, .Count = 1200, .Since = 1781000000},
                        {.Ecr = 5, .Count = 2, .Since = 1781000100, .Held = true}};
    TfmEcrSrvStatus form(core);
    form.show();
    ASSERT_EQ(form.sgKept->rowCount(), 2);
    EXPECT_EQ(Cell(form.sgKept, 0, 0), "3");
    EXPECT_EQ(Cell(form.sgKept, 0, 1), "1200");
    EXPECT_EQ(Cell(form.sgKept, 0, 2),
              QDateTime::fromSecsSinceEpoch(1781000000).toString("dd.MM.yyyy hh:mm"));
    EXPECT_TRUE(Cell(form.sgKept, 1, 1).startsWith("2 ")) << "on their way to the holder";
    EXPECT_FALSE(form.btnLetGo->isEnabled());

    form.sgKept->selectRow(1);
    EXPECT_FALSE(form.btnLetGo->isEnabled()) << "its poster holds its set 1";
    form.sgKept->selectRow(0);
    ASSERT_TRUE(form.btnLetGo->isEnabled());
    boxes.QueueAnswer(IDNO);
    form.btnLetGo->click();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_NE(boxes.Boxes[0].Text.find("1200 sales records of ECR 3"), std::string::npos) << boxes.Boxes[0].Text;
    EXPECT_TRUE(core.LetGo.empty()) << "not without a yes";

    form.UpdateMonitor();
    EXPECT_TRUE(form.btnLetGo->isEnabled()) << "the selection stays across a refresh";
    boxes.QueueAnswer(IDYES);
    core.LetGoAnswer = 1200;
    form.btnLetGo->click();
    EXPECT_EQ(core.LetGo, (std::vector<int>{3}));
    EXPECT_EQ(boxes.Boxes.size(), 2u) << "no warning after it went";

    // Refused (a poster took the set meanwhile): the operator is told.
    boxes.QueueAnswer(IDYES);
    core.LetGoAnswer.reset();
    form.btnLetGo->click();
    ASSERT_EQ(boxes.Boxes.size(), 4u);
    EXPECT_NE(boxes.Boxes[3].Text.find("were not let go"), std::string::npos);
}

TEST(EcrSrvStatus, ShowsEachServedEcrWithItsSetHolders) {
    SetApplicationTitle("tillserver v1.0.8");
    TStatusSource core;
    core.Status.PollingActive = true;
    TEcrStatus four{.Ecr = 4, .SerialNo = 4711, .Mode = kModeOnLine};
    four.Holders[0] = 7;
    four.Holders[1] = 7;
    four.Holders[2] = 9;
    core.Status.Ecrs = {{.Ecr = 2, .SerialNo = 123456, .Mode = kModeInLine}, four};
    TfmEcrSrvStatus form(core);
    form.lblSettings->setText("Port: COM1 Speed: 4800  IP Port: 4999");
    form.lblLanguage->setText("Code table: Bulgarian");
    form.show();
    RenderToPng(form, "TfmEcrSrvStatus");
    EXPECT_EQ(form.shIndicator->Colour(), TfmEcrSrvStatus::kGreen);
    ASSERT_EQ(form.sgECRs->rowCount(), 2);
    EXPECT_EQ(Cell(form.sgECRs, 0, 0), "2");
    EXPECT_EQ(Cell(form.sgECRs, 0, 2), "InLine");
    EXPECT_EQ(Cell(form.sgECRs, 1, 1), "004711");
    EXPECT_EQ(Cell(form.sgECRs, 1, 2), "OnLine");
    EXPECT_EQ(Cell(form.sgECRs, 1, 3), "1:7;2:7;3:9;");

    // Refreshed every second while shown.
    const int before = core.Refreshes;
    core.Status = {};
    core.Status.LineTrouble = "the port /dev/ttyUSB0 is gone: Read error 5! GetBlock (Input/output error)";
    ASSERT_TRUE(WaitFor([&] { return core.Refreshes > before; }, 3000));
    EXPECT_EQ(form.sgECRs->rowCount(), 1);
    EXPECT_EQ(Cell(form.sgECRs, 0, 0), "");
    EXPECT_TRUE(form.lblLine->isVisible());
    EXPECT_EQ(form.lblLine->text().toStdString(), core.Status.LineTrouble);
    RenderToPng(form, "TfmEcrSrvStatusPortGone");

    form.PageControl->setCurrentWidget(form.tsAbout);
    RenderToPng(form, "TfmEcrSrvStatus-About");
    EXPECT_EQ(form.windowTitle(), "tillserver v1.0.8");
    EXPECT_EQ(form.lblWeb->Url(), "https://www.merovo.example");
    EXPECT_TRUE(form.lblEMail->Url().startsWith("mailto:"));
}

// --- ECR search --------------------------------------------------------------

class SearchDialog : public ::testing::Test {
protected:
    void SetUp() override {
        sim.AddEcr(1);
        sim.AddEcr(2);
        sim.SetEcrSpeed(2, 9600);
        sim.Start();
    }
    TRecordingMessageBoxSink boxes;
    TEcrSimulator sim;
};

TEST_F(SearchDialog, BadInputIsRefusedAndNothingStarts) {
    TfmEcrSearch form(sim.PortName());
    form.show();
    struct TCase {
        const char* From;
        const char* To;
        bool Speeds;
        const char* Message;
        QWidget* Focus;
    } cases[] = {
        {"0", "8", true, "Please, enter valid value for \"From ECR\" !", form.eFrom},
        {"100", "8", true, "Please, enter valid value for \"From ECR\" !", form.eFrom},
        {"x", "8", true, "Please, enter valid value for \"From ECR\" !", form.eFrom},
        {"1", "", true, "Please, enter valid value for \"To ECR\" !", form.eTo},
        {"5", "3", true, "From ECR > To Ecr !", form.eFrom},
        {"1", "8", false, "There is not marked speeds for test !", form.cbSpeeds},
    };
    for (const TCase& c : cases) {
        boxes.Boxes.clear();
        form.eFrom->setText(c.From);
        form.eTo->setText(c.To);
        for (int i = 0; i < form.cbSpeeds->count(); ++i)
            if (!c.Speeds) form.cbSpeeds->item(i)->setCheckState(Qt::Unchecked);
        form.btnStartTest->click();
        ASSERT_EQ(boxes.Boxes.size(), 1u) << c.Message;
        EXPECT_EQ(boxes.Boxes[0].Text, c.Message);
        EXPECT_EQ(form.focusWidget(), c.Focus) << c.Message;
        EXPECT_FALSE(form.Scanning());
        EXPECT_TRUE(form.btnStartTest->isEnabled());
    }
}

TEST_F(SearchDialog, ScansListsTheRegistersStopsAndStartsAgain) {
    TfmEcrSearch form(sim.PortName());
    form.show();
    form.eTo->setText("3");
    for (int round = 0; round < 2; ++round) {
        form.btnStartTest->click();
        ASSERT_TRUE(form.Scanning());
        EXPECT_FALSE(form.btnStartTest->isEnabled());
        EXPECT_FALSE(form.eFrom->isEnabled());
        EXPECT_TRUE(form.btnStopTest->isEnabled());
        // A whole pass (three ECRs at two speeds) with both registers listed
        // as they are; a reply that came late on a busy machine may list one
        // wrongly until its next probe.
        ASSERT_TRUE(WaitFor(
            [&] {
                return form.mActions->blockCount() >= 6 && form.lvECRs->topLevelItemCount() == 2 &&
                       form.lvECRs->topLevelItem(0)->text(2) == "4800" &&
                       form.lvECRs->topLevelItem(1)->text(2) == "9600";
            },
            20000))
            << "ECR 1 at 4800 and ECR 2 at 9600 were never both listed";
        if (round == 0) RenderToPng(form, "TfmEcrSearch");
        form.btnStopTest->click();
        EXPECT_FALSE(form.Scanning());
        EXPECT_TRUE(form.btnStartTest->isEnabled());
        EXPECT_FALSE(form.Timer->isActive());
    }
    QTreeWidgetItem* one = form.lvECRs->topLevelItem(0);
    EXPECT_EQ(one->text(1), "1");
    EXPECT_EQ(one->text(3), "InLine");
    EXPECT_EQ(one->text(4), "100001");
    EXPECT_EQ(form.lvECRs->topLevelItem(1)->text(2), "9600");
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(SearchDialog, APortThatWillNotOpenIsReportedAndTheDialogStaysIdle) {
    TfmEcrSearch form("/dev/no-such-port");
    form.show();
    form.btnStartTest->click();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Unable to open port /dev/no-such-port!");
    EXPECT_FALSE(form.Scanning());
    EXPECT_TRUE(form.btnStartTest->isEnabled());
    EXPECT_FALSE(form.btnStopTest->isEnabled());
}

// --- Line test ---------------------------------------------------------------

class TestLineDialog : public SearchDialog {};

TEST_F(TestLineDialog, CountsTheTakesOfOneRegisterAndClosingEndsTheTest) {
    auto form = std::make_unique<TfmTestLine>(sim.PortName(), 4800);
    form->show();
    EXPECT_EQ(form->lblInfo->text(), QString("port: %1  speed: 4800").arg(sim.PortName().c_str()));
    EXPECT_EQ(form->pnlSndBlocks->text(), "0");
    form->btnStartTest->click();
    ASSERT_TRUE(form->Testing());
    EXPECT_FALSE(form->btnStartTest->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return form->pnlRcvBlocks->text().toInt() >= 3; }, 5000));
    // Now and then a time-out on a busy machine, never one for every answer.
    EXPECT_LT(form->pnlTimeOut_Errors->text().toInt(), form->pnlRcvBlocks->text().toInt());
    RenderToPng(*form, "TfmTestLine");
    form->btnStopTest->click();
    EXPECT_FALSE(form->Testing());
    EXPECT_TRUE(form->btnStartTest->isEnabled());

    form->btnStartTest->click();
    ASSERT_TRUE(form->Testing());
    form->btnClose->click();
    EXPECT_FALSE(form->Testing());
    TSimpleComObject line; // the port is free again
    line.SetPortName(sim.PortName());
    EXPECT_NO_THROW(line.Open());
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(TestLineDialog, BadInputAndAPortThatWillNotOpenLeaveItIdle) {
    TfmTestLine form("/dev/no-such-port", 4800);
    form.show();
    form.eECR->setText("0");
    form.btnStartTest->click();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Please, enter valid value for \"ECR\" !");
    EXPECT_EQ(form.focusWidget(), form.eECR);

    form.eECR->setText("1");
    form.btnStartTest->click();
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[1].Text, "Unable to open port /dev/no-such-port!");
    EXPECT_FALSE(form.Testing());
    EXPECT_TRUE(form.btnStartTest->isEnabled());
    EXPECT_FALSE(form.btnStopTest->isEnabled());
}

} // namespace
